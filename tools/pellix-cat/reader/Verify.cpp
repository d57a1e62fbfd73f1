// Verify: the records of the PATHs into a Verifier, and its report.
#include "Verify.h"

#include <memory>
#include <string>

#include "Verifier.h"

namespace Pellix::Cat {

namespace {

constexpr size_t kChunk = 1 << 20;

// Hands every line of a file (without its line end) to the verifier; false when the file
// cannot be read.
bool VerifyJsonFile(Env* env, const std::string& path, Verifier* verifier, std::string* error) {
    std::unique_ptr<ReadableFile> file;
    Status status = env->OpenReadable(path, &file);
    uint64_t length = 0;
    if (status.ok()) status = file->Length(&length);
    // Holds the unfinished line across chunks, so a line may span two or more reads.
    std::string line;
    uint64_t lineNumber = 0;
    std::string data;
    for (uint64_t offset = 0; status.ok() && offset < length; offset += data.size()) {
        status = file->ReadAt(offset, kChunk, &data);
        // An empty read must end the loop: `offset` advances by the bytes received and would
        // otherwise stand still.
        if (!status.ok() || data.empty()) break;
        size_t start = 0;
        for (size_t end; (end = data.find('\n', start)) != std::string::npos; start = end + 1) {
            line.append(data, start, end - start);
            // Tested on the joined line, so "\r\n" split between two chunks is still removed
            // whole.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            verifier->TakeJson(line, path + ":" + std::to_string(++lineNumber));
            line.clear();
        }
        line.append(data, start, std::string::npos);
    }
    // Lines handed on before the failure stay in the verifier and show in the report; the
    // unfinished one is dropped.
    if (!status.ok()) {
        *error = path + ": cannot read: " + status.ToString();
        return false;
    }
    // The last line may lack a line end.
    if (!line.empty()) verifier->TakeJson(line, path + ":" + std::to_string(++lineNumber));
    return true;
}

}  // namespace

int RunVerify(const CatOptions& options, const SessionContext& context,
              std::istream* standardInput) {
    Verifier verifier;
    int status = kExitOk;
    if (options.jsonInput) {
        for (const std::string& path : options.paths) {
            if (path == "-") {
                std::string line;
                uint64_t lineNumber = 0;
                while (std::getline(*standardInput, line)) {
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    verifier.TakeJson(line, "-:" + std::to_string(++lineNumber));
                }
                continue;
            }
            std::string error;
            if (!VerifyJsonFile(context.env, path, &verifier, &error)) {
                context.output->Error(error);
                // The remaining paths are still read, and the error status is kept for the end.
                status = kExitReadError;
            }
        }
    } else {
        // `context` is const, so a copy gets the verifier as its sink; the session's records then
        // arrive through Take and Damaged.
        SessionContext reading = context;
        reading.sink = &verifier;
        CatSession session(options, reading);
        status = session.Run();
    }
    // The report is printed even after a read error. A complete report leaves an earlier error
    // status standing, while an incomplete one sets kExitReadError.
    if (!verifier.Report(context.output)) status = kExitReadError;
    return status;
}

}  // namespace Pellix::Cat
