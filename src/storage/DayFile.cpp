// DayFile: a flush's writing of the day's line file, its roll-over, and the check of its end.
#include "storage/DayFile.h"

#include <limits>
#include <memory>
#include <string_view>

namespace Pellix {

namespace {

// The length is tested after this many lines, and after the last line of the batch.
constexpr size_t kChunkLines = 250000;
// Lines are gathered into writes of about this many bytes (a longer line is one write).
constexpr size_t kWriteBytes = 256 * 1024;

}  // namespace

bool DayFile::ReadLineFileEnd(const std::string& path, bool* insideLine) {
    *insideLine = false;
    std::unique_ptr<ReadableFile> file;
    const Status opened = env().OpenReadable(m_Place.InLogDir(path), &file);
    if (opened.code() == StatusCode::kNotFound) return true;
    if (!opened.ok()) return false;
    uint64_t length = 0;
    if (!file->Length(&length).ok()) return false;
    if (length == 0) return true;
    std::string last;
    if (!file->ReadAt(length - 1, 1, &last).ok() || last.size() != 1) return false;
    *insideLine = last[0] != '\n';
    return true;
}

uint64_t DayFile::LimitBytes() const {
    constexpr uint64_t kMaxMebibytes = std::numeric_limits<uint64_t>::max() >> 20;
    return m_nMaxFileSize > kMaxMebibytes ? std::numeric_limits<uint64_t>::max()
                                          : m_nMaxFileSize << 20;
}

bool DayFile::Write(LinesToWrite* lines, const std::string& path, const std::string& fileName,
                    bool encryptedSeries, const std::function<bool(LineFileWriter*)>& ownLines) {
    const char separator = env().PathSeparator();
    // Checked before the file is held, so that the check never meets the writer's own handle.
    // At the process's end the checked end is not trusted: a stopped flush may have been
    // changing it.
    bool insideLine = false;
    const bool checked = !m_bAtProcessEnd && m_sCheckedPath == path;
    bool endKnown = checked || ReadLineFileEnd(path, &insideLine);

    const uint64_t limit = LimitBytes();
    LineFileWriter file(env(), m_Place.InLogDir(path), fileName, lines->Record(), encryptedSeries);
    if (m_bAtProcessEnd) file.AdoptHolder();
    // The lines written after the log folder was removed go into the folder made again.
    const auto open = [&file, this] {
        Status status = file.Open();
        if (status.code() == StatusCode::kNotFound) {
            m_Place.RemakeLogFolder();
            status = file.Open();
        }
        return status.ok();
    };
    if (!open()) return false;
    // Another process wrote into the file since this storage's last write: it may have left a
    // line unfinished there.
    if (checked && file.Length() != m_nCheckedLength) {
        endKnown = ReadLineFileEnd(path, &insideLine);
    }
    // A fragment left by a process that ended while writing becomes a damaged line of its own.
    if (insideLine && !file.AppendOther("\r\n")) return false;
    if (endKnown && !m_bAtProcessEnd) m_sCheckedPath = path;
    m_nCheckedLength = file.Length();
    if (ownLines && !ownLines(&file)) return false;
    m_nCheckedLength = file.Length();

    const std::string_view lineEnd = encryptedSeries ? "\r\n" : "";
    std::string buffer;
    for (bool more = true; more;) {
        if (!file.IsOpen() && !open()) return false;
        // One chunk, in writes of up to kWriteBytes; written lines are marked done at once.
        size_t inChunk = 0;
        while (inChunk < kChunkLines) {
            buffer.clear();
            std::string_view bytes;
            const size_t count =
                lines->Next(kChunkLines - inChunk, kWriteBytes, lineEnd, &buffer, &bytes);
            if (count == 0) {
                more = false;
                break;
            }
            if (!file.AppendLines(bytes)) {
                lines->NotWritten();
                // The next flush reads the file's end again and ends the fragment first, so
                // the lines written again whole are not joined onto it.
                if (file.FragmentLeft() && !m_bAtProcessEnd) m_sCheckedPath.clear();
                return false;
            }
            lines->Written();
            file.Settled();
            m_nCheckedLength = file.Length();
            inChunk += count;
        }
        if (inChunk == 0) break;
        uint64_t length = 0;
        if (!file.QueryLength(&length)) return false;
        m_nCheckedLength = length;
        if (length < limit) continue;

        // Roll over. A rename that fails (a file rolled over in the same second holds the
        // name, or on Windows a reader holds the file without sharing deletion) leaves the
        // current file as it is: writing goes on in it and the roll-over is tried again after
        // the next chunk.
        LocalTime rollTime;
        if (!env().ToLocal(env().Now().seconds, &rollTime).ok()) return false;
        file.Close();
        (void)env().RenameFile(
            m_Place.InLogDir(path),
            m_Place.InLogDir(LineFilePath(m_Place.Dir().str(), m_Place.Name().str(), separator,
                                          DateTimeText(rollTime), encryptedSeries)));
        // The new current file exists when the flush ends, even without further lines.
        if (!open() && more) return false;
        m_nCheckedLength = file.IsOpen() ? file.Length() : 0;
    }
    return true;
}

}  // namespace Pellix
