#include "platform/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace cinder {
namespace {
// Writes every byte and closes the file: 0, or the first failure's errno.
int writeAllAndClose(int fd, std::string_view bytes)
{
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n == 0)
            error = EIO;  // no progress and no reason: do not spin
        else if (errno != EINTR)
            error = errno;
    }
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}
}  // namespace

std::error_code writeFileWhole(const std::filesystem::path& target, std::string_view bytes)
{
    const auto reason = [](int error) { return std::error_code(error, std::generic_category()); };
    struct stat info {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode))
            return reason(EISDIR);
        // A device or a pipe (/dev/null, /dev/stdout into a pipe) cannot be replaced, nor left
        // cut as a file can: written in place, as any writer would.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return reason(errno);
        if (const int error = writeAllAndClose(fd, bytes))
            return reason(error);
        return {};
    }
    // A link to a file: the file is replaced, in its own folder, and the link stays.
    std::filesystem::path path = target;
    if (exists && ::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code ec;
        path = std::filesystem::canonical(target, ec);
        if (ec)
            return ec;
    }
    // Named apart from the target: a target name as long as the file system allows still leaves
    // room for it. The process id and a counter keep writers, here and in other processes, apart.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary =
            path.parent_path() / (".write-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
        // 0666 as for any new file: the umask decides.
        fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return reason(errno);
    }
    int error = writeAllAndClose(fd, bytes);
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return reason(error);
    }
    return {};
}

}  // namespace cinder
