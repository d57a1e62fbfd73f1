// The temporary folder of the fuzz targets.
#include "FuzzTempDir.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "FuzzCheck.h"
#include "platform/Env.h"
#include "support/FreshFolder.h"

namespace Pellix {

namespace {

class TempFolder {
  public:
    TempFolder() {
        std::error_code error;
        m_sPath = MakeFreshFolder("pellix-fuzz", error).string();
        FUZZ_CHECK(!m_sPath.empty(), "temporary folder");
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_sPath, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_sPath; }

  private:
    std::string m_sPath;
};

}  // namespace

const std::string& FuzzTempDir() {
    static TempFolder folder;
    return folder.path();
}

void WriteFuzzFile(const std::string& path, const void* data, size_t size) {
    Env* env = Env::Default();
    // Removed first: emptying a file that has data makes some file systems (ext4) write it
    // out at close, which would cost a disk wait per input.
    (void)env->RemoveFile(path);
    std::unique_ptr<WritableFile> file;
    FUZZ_CHECK(env->CreateOrTruncate(path, &file).ok(), "create the file");
    FUZZ_CHECK(file->Append(static_cast<const char*>(data), size).ok(), "write it");
    FUZZ_CHECK(file->Close().ok(), "close it");
}

}  // namespace Pellix
