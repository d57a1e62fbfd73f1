// CatSession: the PATHs of the command line as sources, read once or followed.
#include "CatSession.h"

#include "FileNames.h"

namespace Pellix::Cat {

int TodayOf(Env* env) {
    LocalTime local;
    if (!env->ToLocal(env->Now().seconds, &local).ok()) return 0;
    return local.year * 10000 + local.month * 100 + local.day;
}

CatSession::CatSession(CatOptions options, SessionContext context)
    : m_Options(std::move(options)),
      m_Context(std::move(context)),
      m_Processor(m_Options, m_Context.env, m_Context.decrypter, m_Context.output, m_Context.sink) {
    if (!m_Context.today) {
        Env* env = m_Context.env;
        m_Context.today = [env] { return TodayOf(env); };
    }
}

void CatSession::AddSources() {
    Env* env = m_Context.env;
    for (const std::string& path : m_Options.paths) {
        std::vector<DirEntry> entries;
        if (env->ListDir(path, &entries).ok()) {
            if (m_Options.storages.empty()) {
                m_Processor.Fail(path + ": is a directory: name the storage with --storage NAME");
                continue;
            }
            for (const std::string& storage : m_Options.storages) {
                StorageSource::Setup setup;
                setup.source = path;
                setup.dir = path;
                setup.storage = storage;
                setup.date = m_Options.date ? *m_Options.date : m_Context.today();
                if (m_Options.follow) setup.today = m_Context.today;
                setup.reportMissing = !m_Options.follow;
                m_Sources.push_back(std::make_unique<StorageSource>(&m_Processor, setup));
            }
            continue;
        }
        const std::string_view name = BaseName(path);
        if (IdentifyContentFile(name)) {
            m_Sources.push_back(std::make_unique<ContentSource>(&m_Processor, path));
            continue;
        }
        const std::optional<LineFileInfo> line = IdentifyLineFile(name);
        if (m_Options.follow && line && !line->rolled) {
            // Following a current file: its rolled-over name carries the lines written
            // between the last poll and a roll-over.
            StorageSource::Setup setup;
            setup.source = path;
            setup.dir = std::string(DirName(path));
            setup.storage = line->storage;
            setup.date = line->date;
            setup.onlyEncrypted = line->encrypted;
            setup.skipExistingRolled = true;
            m_Sources.push_back(std::make_unique<StorageSource>(&m_Processor, setup));
            continue;
        }
        m_Sources.push_back(std::make_unique<PathSource>(&m_Processor, path));
    }
}

int CatSession::Run() {
    AddSources();
    for (auto& source : m_Sources) source->Poll(true);
    return ExitStatus();
}

int CatSession::Start() {
    AddSources();
    std::vector<CursorEntry> entries;
    if (m_Options.cursorFile) {
        std::string error;
        if (!ReadCursorFile(m_Context.env, *m_Options.cursorFile, &entries, &error).ok()) {
            m_Context.output->Error("--cursor " + *m_Options.cursorFile + ": " + error);
            return kExitUsage;
        }
    }
    for (auto& source : m_Sources) {
        // --from-end only for a source the cursor does not know yet.
        if (!source->Resume(entries) && m_Options.fromEnd) source->SkipToEnd();
    }
    Poll();
    return kExitOk;
}

void CatSession::Poll() {
    for (auto& source : m_Sources) source->Poll(false);
    SaveCursor();
}

void CatSession::SaveCursor() {
    if (!m_Options.cursorFile) return;
    std::vector<CursorEntry> entries;
    for (const auto& source : m_Sources) source->SavePositions(&entries);
    const std::string text = FormatCursor(entries);
    if (text == m_sSavedCursor || !m_Context.output->Flush()) return;
    const Status status = WriteCursorFile(m_Context.env, *m_Options.cursorFile, text);
    if (!status.ok()) {
        if (!m_bCursorErrorReported) {
            m_Processor.Fail("--cursor " + *m_Options.cursorFile +
                             ": cannot save: " + status.ToString());
        }
        m_bCursorErrorReported = true;
        return;
    }
    m_bCursorErrorReported = false;
    m_sSavedCursor = text;
}

int CatSession::ExitStatus() const { return m_Processor.failed() ? kExitReadError : kExitOk; }

bool ResolvePassPhrase(Env* env, const CatOptions& options, const char* fromEnv,
                       std::string* passPhrase, std::string* error) {
    passPhrase->clear();
    if (!options.passPhraseFile) {
        if (fromEnv != nullptr) *passPhrase = fromEnv;
        return true;
    }
    const std::string& path = *options.passPhraseFile;
    std::unique_ptr<ReadableFile> file;
    Status status = env->OpenReadable(path, &file);
    uint64_t length = 0;
    if (status.ok()) status = file->Length(&length);
    // A pass phrase is 36 characters; anything much longer is not one.
    std::string data;
    if (status.ok())
        status = file->ReadAt(0, length < 4096 ? static_cast<size_t>(length) : 4096, &data);
    // An argument that does not look like a path may be the pass phrase itself, given here
    // by mistake: it is never repeated.
    const bool looksLikeAPath = path.find_first_of("./\\") != std::string::npos;
    const std::string option = looksLikeAPath ? "--passphrase-file " + path : "--passphrase-file";
    if (!status.ok()) {
        *error = looksLikeAPath
                     ? option + ": cannot read: " + status.ToString()
                     : option + ": the file cannot be read (" + status.Reason() +
                           "); its name is not shown, as it may be the pass phrase itself";
        return false;
    }
    const size_t end = data.find_first_of("\r\n");
    if (end != std::string::npos) data.resize(end);
    while (!data.empty() && (data.back() == ' ' || data.back() == '\t')) data.pop_back();
    if (data.empty()) {
        *error = option + ": the file holds no pass phrase";
        return false;
    }
    *passPhrase = std::move(data);
    return true;
}

}  // namespace Pellix::Cat
