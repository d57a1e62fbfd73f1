// Fuzz target: pellix-cat's --follow against a line file that grows in pieces. Byte 0 of the
// input picks the series (bit 0: encrypted) and JSON output (bit 1); bytes 1 to 3 give the
// sizes of the pieces, in turn (1 to 97 bytes each); the rest, ended by a line end, is the
// file. Following it while each piece is appended must print exactly what one reading of the
// whole file prints: a line cut anywhere, between "\r" and "\n" too, reads as when whole. In
// JSON, where a record is one object with all its lines, no piece ends at a line end inside
// the file: the writer writes whole records, so a follower takes a read that ends at a line
// end for the end of a record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzDecrypter.h"
#include "FuzzTempDir.h"
#include "platform/Env.h"
#include "reader/CatSession.h"

namespace {

using namespace Pellix;
using namespace Pellix::Cat;

class CollectedOutput : public CatOutput {
  public:
    void Out(std::string_view text) override { out.append(text); }
    void Error(std::string_view /*message*/) override {}

    std::string out;
};

void AppendPiece(const std::string& path, std::string_view piece) {
    std::unique_ptr<WritableFile> file;
    FUZZ_CHECK(Env::Default()->OpenLineFile(path, &file).ok(), "open the line file");
    FUZZ_CHECK(file->Append(piece.data(), piece.size()).ok(), "append");
    FUZZ_CHECK(file->Close().ok(), "close");
}

CatSession MakeSession(const std::string& path, bool json, bool follow, CollectedOutput* output) {
    CatOptions options;
    options.paths.push_back(path);
    options.json = json;
    options.follow = follow;
    SessionContext context;
    context.env = Env::Default();
    context.decrypter = &FuzzDecrypter();
    context.output = output;
    context.today = [] { return 20240226; };
    return CatSession(std::move(options), context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const bool encrypted = (data[0] & 1) != 0;
    const bool json = (data[0] & 2) != 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';

    const std::string path = FuzzTempDir() + Env::Default()->PathSeparator() + "fz20240226" +
                             (encrypted ? ".log.enc" : ".log");
    WriteFuzzFile(path, "", 0);
    CollectedOutput followed;
    CatSession follow = MakeSession(path, json, true, &followed);
    follow.Start();
    for (size_t at = 0, turn = 0; at < bytes.size(); ++turn) {
        size_t piece = data[1 + turn % 3] % 97 + 1;
        while (json && at + piece < bytes.size() && bytes[at + piece - 1] == '\n') ++piece;
        AppendPiece(path, std::string_view(bytes).substr(at, piece));
        at += piece;
        follow.Poll();
    }

    CollectedOutput whole;
    CatSession once = MakeSession(path, json, false, &whole);
    (void)once.Run();
    FUZZ_CHECK(followed.out == whole.out, "following prints what one reading prints");
    return 0;
}
