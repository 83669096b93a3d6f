#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltmoor::cli
{
namespace
{
    std::string reason() { return std::strerror (errno); }

    // The folder part of a path, byte for byte; "." for a bare name.
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr (0, slash);
    }

    // Where a chain of symbolic links ends, whether or not anything is there yet; the path itself
    // when it is no link. Empty when the chain loops or cannot be read.
    std::string endOfLinks (std::string path)
    {
        constexpr int kMostLinks = 40; // as the kernel allows when it follows a path
        for (int hop = 0; hop < kMostLinks; ++hop)
        {
            struct stat status
            {
            };
            if (::lstat (path.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
                return path;
            char link[PATH_MAX];
            const auto length = ::readlink (path.c_str(), link, sizeof link);
            if (length <= 0 || static_cast<std::size_t> (length) >= sizeof link)
                return {};
            const std::string next (link, static_cast<std::size_t> (length));
            path = next.front() == '/' ? next : folderOf (path) + "/" + next;
        }
        return {};
    }

    bool writeAll (int descriptor, const void* bytes, std::size_t size)
    {
        const auto* next = static_cast<const char*> (bytes);
        for (auto left = size; left > 0;)
        {
            const auto written = ::write (descriptor, next, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            next += written;
            left -= static_cast<std::size_t> (written);
        }
        return true;
    }
} // namespace

PendingFile::PendingFile (const std::string& path, std::string& error) : given (path)
{
    if (path == "-")
    {
        descriptor = STDOUT_FILENO;
        claimed = true;
        return;
    }
    if (path.empty() || path.back() == '/')
    {
        error = "'" + path + "' is a folder";
        return;
    }

    struct stat status
    {
    };
    const auto exists = ::stat (path.c_str(), &status) == 0;
    if (exists && S_ISDIR (status.st_mode))
    {
        error = "'" + path + "' is a folder";
        return;
    }
    if (exists && ! S_ISREG (status.st_mode))
    {
        // A pipe, a terminal or a device takes the bytes as they come; it is opened when they
        // are ready, since a pipe waits there for its reader.
        if (! S_ISFIFO (status.st_mode) && ! S_ISCHR (status.st_mode))
        {
            error = "'" + path + "' is neither a file, a pipe nor a character device";
            return;
        }
        if (::access (path.c_str(), W_OK) != 0)
        {
            error = "cannot write to '" + path + "': " + reason();
            return;
        }
        claimed = true;
        return;
    }

    // A regular file, or none yet: the one at the end of any links is replaced.
    target = endOfLinks (path);
    if (target.empty())
    {
        error = "cannot follow the links of '" + path + "'";
        return;
    }
    const auto folder = folderOf (target);
    struct stat folderStatus
    {
    };
    if (::stat (folder.c_str(), &folderStatus) != 0 || ! S_ISDIR (folderStatus.st_mode))
    {
        error = "the folder of '" + path + "' does not exist";
        return;
    }

    // Hidden, and unique in that folder; mkstemp opens it for us alone (mode 0600 until commit).
    const auto slash = target.find_last_of ('/');
    const auto name = slash == std::string::npos ? target : target.substr (slash + 1);
    auto pattern = (slash == std::string::npos ? std::string() : folder + "/") + "." + name + ".partial.XXXXXX";
    descriptor = ::mkstemp (pattern.data());
    if (descriptor < 0)
    {
        error = "cannot write in the folder of '" + path + "': " + reason();
        return;
    }
    temporary = pattern;
    claimed = true;
}

PendingFile::~PendingFile()
{
    if (! temporary.empty() && descriptor >= 0)
    {
        ::close (descriptor);
        ::unlink (temporary.c_str());
    }
}

std::string PendingFile::describe() const { return given == "-" ? std::string ("standard output") : given; }

bool PendingFile::commitStream (const void* bytes, std::size_t size, std::string& error)
{
    const auto toStandardOutput = given == "-";
    const auto stream = toStandardOutput ? STDOUT_FILENO : ::open (given.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (stream < 0)
    {
        error = "cannot write to '" + given + "': " + reason();
        return false;
    }
    const auto written = writeAll (stream, bytes, size);
    const auto failure = reason();
    if (! toStandardOutput)
        ::close (stream);
    if (! written)
        error = "writing to " + describe() + " failed: " + failure;
    return written;
}

bool PendingFile::commit (const void* bytes, std::size_t size, std::string& error)
{
    if (temporary.empty())
        return commitStream (bytes, size, error);

    if (! writeAll (descriptor, bytes, size))
    {
        error = "writing '" + given + "' failed: " + reason();
        return false;
    }

    // The permissions of the file replaced, or an ordinary new file's.
    struct stat status
    {
    };
    const auto mask = ::umask (0);
    ::umask (mask);
    const auto mode = ::stat (target.c_str(), &status) == 0 ? status.st_mode & 07777 : 0666 & ~mask;
    if (::fchmod (descriptor, mode) != 0 || ::fsync (descriptor) != 0)
    {
        error = "writing '" + given + "' failed: " + reason();
        return false;
    }
    const auto closed = ::close (descriptor) == 0;
    descriptor = -1;
    if (! closed || ::rename (temporary.c_str(), target.c_str()) != 0)
    {
        error = (closed ? "cannot replace '" : "writing '") + given + (closed ? "': " : "' failed: ") + reason();
        ::unlink (temporary.c_str());
        return false;
    }
    return true;
}

} // namespace veltmoor::cli
