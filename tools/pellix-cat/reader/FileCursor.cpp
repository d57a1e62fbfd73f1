// FileCursor: reading a growing file by open, read from the offset, close.
#include "FileCursor.h"

#include <memory>

namespace Pellix::Cat {

FileCursor::Result FileCursor::ReadSome(Env* env, std::vector<std::string>* lines, bool* more,
                                        Status* error, std::vector<uint64_t>* ends) {
    *more = false;
    std::unique_ptr<ReadableFile> file;
    Status status = env->OpenReadable(m_Path, &file);
    if (status.code() == StatusCode::kNotFound) return Result::kNotFound;
    if (!status.ok()) {
        *error = status;
        return Result::kError;
    }
    uint64_t length = 0;
    status = file->Length(&length);
    if (!status.ok()) {
        *error = status;
        return Result::kError;
    }
    if (length < m_nOffset) return Result::kReplaced;
    if (length == m_nOffset && m_sAnchor.empty()) return Result::kOk;

    // One read covers the anchor and the new bytes.
    const uint64_t start = m_nOffset - m_sAnchor.size();
    const uint64_t available = length - start;
    const size_t want = static_cast<size_t>(
        available < kChunk + m_sAnchor.size() ? available : kChunk + m_sAnchor.size());
    std::string data;
    status = file->ReadAt(start, want, &data);
    file.reset();
    if (!status.ok()) {
        *error = status;
        return Result::kError;
    }
    if (data.size() < m_sAnchor.size() || data.compare(0, m_sAnchor.size(), m_sAnchor) != 0) {
        return Result::kReplaced;
    }
    const std::string_view fresh = std::string_view(data).substr(m_sAnchor.size());
    const uint64_t freshStart = m_nOffset;
    m_nOffset += fresh.size();
    *more = m_nOffset < length;
    if (fresh.empty()) return Result::kOk;

    const std::string_view tail =
        std::string_view(data).substr(data.size() > kAnchor ? data.size() - kAnchor : 0);
    m_sAnchor.assign(tail.data(), tail.size());

    size_t begin = 0;
    while (true) {
        const size_t newline = fresh.find('\n', begin);
        if (newline == std::string_view::npos) break;
        std::string line = std::move(m_sPartial);
        m_sPartial.clear();
        line.append(fresh.substr(begin, newline - begin));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(std::move(line));
        begin = newline + 1;
        if (ends != nullptr) ends->push_back(freshStart + begin);
    }
    m_sPartial.append(fresh.substr(begin));
    return Result::kOk;
}

std::string FileCursor::TakePartial() {
    std::string partial = std::move(m_sPartial);
    m_sPartial.clear();
    if (!partial.empty() && partial.back() == '\r') partial.pop_back();
    return partial;
}

void FileCursor::Restart() {
    m_nOffset = 0;
    m_sAnchor.clear();
    m_sPartial.clear();
}

void FileCursor::Resume(uint64_t offset, std::string anchor) {
    m_nOffset = offset;
    m_sAnchor = std::move(anchor);
    m_sPartial.clear();
}

FileCursor::Result FileCursor::SkipToEnd(Env* env, Status* error) {
    Restart();
    std::unique_ptr<ReadableFile> file;
    Status status = env->OpenReadable(m_Path, &file);
    if (status.code() == StatusCode::kNotFound) return Result::kNotFound;
    uint64_t length = 0;
    if (status.ok()) status = file->Length(&length);
    // Back from the end in chunks until a line end turns up.
    uint64_t end = length;
    std::string data;
    while (status.ok() && end > 0) {
        const uint64_t start = end > kChunk ? end - kChunk : 0;
        status = file->ReadAt(start, static_cast<size_t>(end - start), &data);
        if (!status.ok()) break;
        const size_t newline = data.rfind('\n');
        if (newline != std::string::npos) {
            const uint64_t after = start + newline + 1;
            const size_t anchor = static_cast<size_t>(after < kAnchor ? after : kAnchor);
            if (newline + 1 >= anchor) {
                Resume(after, data.substr(newline + 1 - anchor, anchor));
                return Result::kOk;
            }
            // The anchor reaches back into the chunk before.
            status = file->ReadAt(after - anchor, anchor, &data);
            if (status.ok()) Resume(after, data);
            break;
        }
        end = start;
    }
    if (!status.ok()) {
        *error = status;
        return Result::kError;
    }
    return Result::kOk;
}

}  // namespace Pellix::Cat
