// SettleInterruptedWrite: what of a write reached the file, told by the bytes there.
//
// The store records the file (its identity, found again under its name or, after a
// roll-over, among the storage's line files), its length before the write and the write's
// length. The bytes from that length on are matched against the pending lines: a line whose
// bytes stand there whole was written. The next one expected is the oldest still pending;
// failing that, a few after it are tried, since a line drawn before the flush began but queued
// after it waits for the next flush while later ones are written. What the file holds after
// the last whole line is cut off when it is the beginning of a pending line and nothing
// follows it; anything else is left as it is.
#include "storage/InterruptedWrite.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace Pellix {

namespace {

// Pending lines tried at one place of the file after the oldest.
constexpr size_t kLinesTried = 4096;
// Bytes read from the file at once.
constexpr size_t kReadPiece = 256 * 1024;

// Reads a file in pieces, keeping the last one.
class FileBytes {
  public:
    FileBytes(ReadableFile& file, uint64_t length) : m_File(file), m_nLength(length) {}

    uint64_t Length() const { return m_nLength; }

    // Whether the file holds `text` followed by `lineEnd` at `at`, whole.
    bool Holds(uint64_t at, std::string_view text, std::string_view lineEnd) {
        return Compare(at, text) && Compare(at + text.size(), lineEnd);
    }
    // Whether the file's bytes from `at` to its end are where `text` + `lineEnd` begins, and
    // fewer.
    bool EndsWithPartOf(uint64_t at, std::string_view text, std::string_view lineEnd) {
        if (at >= m_nLength) return false;
        const uint64_t rest = m_nLength - at;
        if (rest >= text.size() + lineEnd.size()) return false;
        const size_t inText = static_cast<size_t>(std::min<uint64_t>(rest, text.size()));
        return Compare(at, text.substr(0, inText)) &&
               Compare(at + inText, lineEnd.substr(0, static_cast<size_t>(rest - inText)));
    }
    // The place just after the next '\n' at or after `at` and before `end`; 0 when none.
    uint64_t AfterNextLineEnd(uint64_t at, uint64_t end) {
        for (; at < end; ++at) {
            std::string_view byte;
            if (!View(at, 1, &byte)) return 0;
            if (byte[0] == '\n') return at + 1;
        }
        return 0;
    }

  private:
    bool Compare(uint64_t at, std::string_view expected) {
        while (!expected.empty()) {
            std::string_view here;
            const size_t n = std::min(expected.size(), kReadPiece);
            if (!View(at, n, &here) || here != expected.substr(0, n)) return false;
            at += n;
            expected.remove_prefix(n);
        }
        return true;
    }
    // Bytes [at, at + n) of the file; false when the file has fewer or cannot be read.
    bool View(uint64_t at, size_t n, std::string_view* out) {
        if (at + n > m_nLength) return false;
        if (at < m_nStart || at + n > m_nStart + m_sPiece.size()) {
            if (!m_File.ReadAt(at, std::max(n, kReadPiece), &m_sPiece).ok()) return false;
            m_nStart = at;
            if (m_sPiece.size() < n) return false;
        }
        *out = std::string_view(m_sPiece).substr(static_cast<size_t>(at - m_nStart), n);
        return true;
    }

    ReadableFile& m_File;
    const uint64_t m_nLength;
    uint64_t m_nStart = 0;
    std::string m_sPiece;
};

// The storage's line file of identity `write.file` in `folder`; false when there is none.
bool FindFile(Env& env, const FilePath& folder, const std::string& base,
              const InterruptedWrite& write, FilePath* path) {
    const auto in = [&](const std::string& name) {
        return FilePath::Beneath(folder.str() + env.PathSeparator() + name, folder.Root().size());
    };
    const auto same = [&](const FilePath& candidate) {
        std::unique_ptr<ReadableFile> opened;
        FileIdentity identity;
        return env.OpenReadable(candidate, &opened).ok() && opened->Identity(&identity).ok() &&
               identity == write.file;
    };
    if (!write.fileName.empty() && same(in(write.fileName))) {
        *path = in(write.fileName);
        return true;
    }
    // Rolled over since, by another process of the storage.
    std::vector<DirEntry> entries;
    if (!env.ListDir(folder, &entries).ok()) return false;
    for (const DirEntry& entry : entries) {
        if (entry.isDirectory || entry.isLink ||
            !ParseLineFileName(entry.name, base, env.NamesIgnoreCase(), nullptr)) {
            continue;
        }
        if (same(in(entry.name))) {
            *path = in(entry.name);
            return true;
        }
    }
    return false;
}

void CutFileBack(Env& env, const FilePath& path, uint64_t length, bool adoptHolder) {
    std::unique_ptr<WritableFile> file;
    if (!OpenLineFileOrHolder(env, path, adoptHolder, &file).ok()) return;
    (void)file->Truncate(length);
    (void)file->Close();
}

}  // namespace

Status OpenLineFileOrHolder(Env& env, const FilePath& path, bool adoptHolder,
                            std::unique_ptr<WritableFile>* file) {
    const Status status = env.OpenLineFile(path, file);
    if (status.code() != StatusCode::kLocked || !adoptHolder) return status;
    return env.AdoptStrayLineFile(path, file);
}

void SettleInterruptedWrite(Env& env, const FilePath& folder, const std::string& base,
                            PendingStore& store, const std::vector<LineRef>& lines, bool ownStore) {
    InterruptedWrite write;
    if (!store.Interrupted(&write)) return;
    FilePath path("");
    std::unique_ptr<ReadableFile> opened;
    uint64_t length = 0;
    if (!FindFile(env, folder, base, write, &path) || !env.OpenReadable(path, &opened).ok() ||
        !opened->Length(&length).ok() || length <= write.offset) {
        store.EndWrite();
        return;
    }
    FileBytes file(*opened, length);
    const uint64_t end = std::min(length, write.offset + write.length);
    if (write.kind == InterruptedWrite::Kind::kOther) {
        if (file.EndsWithPartOf(write.offset, write.other, "")) {
            opened.reset();
            CutFileBack(env, path, write.offset, ownStore);
        }
        store.EndWrite();
        return;
    }
    const std::string_view lineEnd = write.lineEnds ? "\r\n" : "";
    std::vector<bool> matched(lines.size(), false);
    size_t oldest = 0;
    uint64_t at = write.offset;
    bool cut = false;
    while (at < end) {
        while (oldest < lines.size() && matched[oldest]) ++oldest;
        size_t found = lines.size();
        for (size_t k = oldest; k < lines.size() && k < oldest + kLinesTried; ++k) {
            if (!matched[k] && file.Holds(at, lines[k].block->Line(lines[k].index), lineEnd)) {
                found = k;
                break;
            }
        }
        if (found < lines.size()) {
            matched[found] = true;
            lines[found].block->MarkDone(lines[found].index);
            at += lines[found].block->Line(lines[found].index).size() + lineEnd.size();
            continue;
        }
        // The write's end: a line begun and not finished, when nothing follows it.
        for (size_t k = oldest; k < lines.size() && k < oldest + kLinesTried && !cut; ++k) {
            cut = !matched[k] && length <= end &&
                  file.EndsWithPartOf(at, lines[k].block->Line(lines[k].index), lineEnd);
        }
        if (cut) break;
        // A line of no pending record: passed over.
        at = file.AfterNextLineEnd(at, end);
        if (at == 0) break;
    }
    opened.reset();
    if (cut) CutFileBack(env, path, at, ownStore);
    store.EndWrite();
}

}  // namespace Pellix
