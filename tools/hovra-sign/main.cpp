// hovra-sign: the maker's tool for release archives.
//
//   hovra-sign keygen <key-file>
//   hovra-sign sign <key-file> <archive>
//   hovra-sign verify <public-key> <archive> <signature>
//
// Any failure prints one line on standard error and exits with a status
// other than 0.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/RegularFile.h"
#include "app/update/core/Prepare.h"
#include "app/update/core/ReleaseSignature.h"
#include "app/update/core/Unpack.h"
#include "platform/Base64.h"
#include "platform/FileDigest.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// A PEM Ed25519 key is about 120 bytes; anything much larger is not one.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

int fail(std::string_view message) {
  std::cerr << "hovra-sign: " << message << "\n";
  return kFailed;
}

int usage() {
  std::cerr << "usage: hovra-sign keygen <key-file> | sign <key-file> <archive> | "
               "verify <public-key> <archive> <signature>\n";
  return kUsage;
}

std::string systemError(int code) {
  return std::error_code(code, std::generic_category()).message();
}

// Writes the whole text to a new file that only its owner may read. An
// existing file, or a link in its place, is never written over.
std::expected<void, std::string> writeNewPrivateFile(const fs::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return std::unexpected(file.string() + " already exists; a key file is never written over");
    return std::unexpected("cannot create " + file.string() + ": " + systemError(errno));
  }
  // The process's umask may have taken bits away; the owner needs to read it.
  int error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  while (!error && !text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0)
      error = errno;
    else
      text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    ::unlink(file.c_str());
    return std::unexpected("cannot write " + file.string() + ": " + systemError(error));
  }
  return {};
}

int keygen(const fs::path& keyFile) {
  const auto key = SigningKey::generate();
  if (!key) return fail(key.error());
  const auto pem = key->pem();
  if (!pem) return fail(pem.error());
  if (auto written = writeNewPrivateFile(keyFile, *pem); !written) return fail(written.error());
  std::cout << platform::base64Encode(key->publicKey()) << "\n";
  return 0;
}

// A temporary folder, removed with everything in it when it goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "hovra-sign-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Unpacks the archive as the updater would and looks at the bundle, so that
// an archive the updater would refuse is never signed.
std::expected<void, std::string> checkAsTheUpdaterWould(const fs::path& archive) {
  const auto kind = archiveKindOf(archive.filename().string());
  if (!kind)
    return std::unexpected(archive.string() + " is not a .zip, .tar.gz, .tgz or .tar.xz archive");
  const ScratchFolder scratch;
  if (scratch.path().empty())
    return std::unexpected("cannot make a temporary folder: " + systemError(errno));
  const auto refused = [&](const UpdateFailure& failure) {
    return std::unexpected("the updater would refuse " + archive.string() + ": " +
                           failure.description());
  };
  const auto bundle = unpack(archive, *kind, scratch.path());
  if (!bundle) return refused(bundle.error());
  if (auto build = checkBundle(*bundle); !build) return refused(build.error());
  return {};
}

int sign(const fs::path& keyFile, const fs::path& archive) {
  const auto pem = platform::readRegularFile(keyFile, kKeyFileLimit);
  if (!pem) return fail(pem.error().message);
  const auto key = SigningKey::fromPem(*pem);
  if (!key) return fail(keyFile.string() + ": " + key.error());

  if (auto checked = checkAsTheUpdaterWould(archive); !checked) return fail(checked.error());

  const auto digest = platform::sha256OfFile(archive);
  if (!digest) return fail("cannot read " + archive.string() + ": " + digest.error().message());
  std::error_code error;
  const std::uintmax_t size = fs::file_size(archive, error);
  if (error) return fail("cannot read " + archive.string() + ": " + error.message());
  const auto signature = key->sign(*digest);
  if (!signature) return fail(signature.error());

  const nlohmann::ordered_json members = {
      {"sha256", platform::lowerHex(*digest)},
      {"size", size},
      {"signature", platform::base64Encode(*signature)},
  };
  std::cout << members.dump(2) << "\n";
  return 0;
}

int verify(std::string_view publicKey, const fs::path& archive, const std::string& signature) {
  const auto key = decodeUpdateKey(publicKey);
  if (!key) return fail("the public key is not 32 bytes in base64");
  const auto digest = platform::sha256OfFile(archive);
  if (!digest) return fail("cannot read " + archive.string() + ": " + digest.error().message());
  const UpdateKey keys[] = {*key};
  if (auto valid = verifySignature(*digest, signature, keys); !valid)
    return fail(valid.error().description());
  std::cout << "The signature is valid.\n";
  return 0;
}

}  // namespace

// The updater runs inside the Qt application, which takes the character
// locale from the environment and, where that is not UTF-8, switches to
// C.UTF-8. Names inside an archive are read through that locale, so the tool
// does the same: otherwise a name outside ASCII would read one way here and
// another in the updater.
static void useTheUpdatersCharacterLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

int main(int argc, char** argv) {
  useTheUpdatersCharacterLocale();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
  if (args.size() == 3 && args[0] == "sign") return sign(args[1], args[2]);
  if (args.size() == 4 && args[0] == "verify") return verify(args[1], args[2], args[3]);
  return usage();
}
