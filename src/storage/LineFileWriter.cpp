// LineFileWriter: appends that are whole or cut back, each recorded before it is made.
#include "storage/LineFileWriter.h"

#include "storage/InterruptedWrite.h"

namespace Pellix {

Status LineFileWriter::Open() {
    std::unique_ptr<WritableFile> file;
    Status status = OpenLineFileOrHolder(m_Env, m_Path, m_bAdoptHolder, &file);
    uint64_t length = 0;
    if (status.ok()) status = file->Length(&length);
    // Without its identity a write could not be found again: recorded with none, it would
    // be taken for a write that never reached a file.
    if (status.ok() && m_pRecord != nullptr) status = file->Identity(&m_Identity);
    if (!status.ok()) return status;
    m_pFile = std::move(file);
    m_nLength = length;
    return status;
}

bool LineFileWriter::Append(std::string_view bytes, InterruptedWrite::Kind kind) {
    if (m_pRecord != nullptr) {
        m_pRecord->BeginWrite(kind, m_Identity, m_sFileName, m_nLength, bytes.size(), m_bLineEnds,
                              kind == InterruptedWrite::Kind::kOther ? bytes : std::string_view());
    }
    if (m_pFile->Append(bytes.data(), bytes.size()).ok()) {
        m_nLength += bytes.size();
        return true;
    }
    if (!m_pFile->Truncate(m_nLength).ok()) m_bFragmentLeft = true;
    Settled();
    return false;
}

bool LineFileWriter::AppendOther(std::string_view bytes) {
    if (!Append(bytes, InterruptedWrite::Kind::kOther)) return false;
    Settled();
    return true;
}

void LineFileWriter::Settled() {
    if (m_pRecord != nullptr) m_pRecord->EndWrite();
}

bool LineFileWriter::QueryLength(uint64_t* length) {
    if (!m_pFile->Length(length).ok()) return false;
    m_nLength = *length;
    return true;
}

void LineFileWriter::Close() {
    if (m_pFile) (void)m_pFile->Close();
    m_pFile.reset();
}

}  // namespace Pellix
