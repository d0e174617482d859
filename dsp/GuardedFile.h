#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file named by a user (a preset, an impulse response) opened for reading with the checks such a
// name needs: only a regular file is opened (a FIFO would block the reader forever, a device such as
// /dev/zero could be read until memory runs out), the descriptor is opened without blocking and
// checked again after opening (so a file swapped for something else between the checks is still
// refused), and no more than a caller's size cap is ever read, whatever the size the file claims.
//
// One object belongs to one thread at a time.
class GuardedFile
{
  public:
    enum class Status
    {
        opened,
        notFound,       // missing (no such file or folder on the way)
        unreadable,     // there, but this process may not read it (or see into its folder)
        notRegularFile, // a directory, FIFO, device or socket
        tooLarge        // more bytes than the cap
    };

    GuardedFile() = default;
    ~GuardedFile();
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;

    // Opens path when it names a regular file of at most maxBytes; closes whatever was open before.
    Status open(const char* path, std::int64_t maxBytes);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    // The open file's bytes from its start: at most the cap plus one byte are read, so a file that
    // grew past the cap after it was opened is refused (false) rather than read on.
    bool readAll(std::vector<char>& out);

    // A name that opens the very file this object holds ("/proc/self/fd/N"), for readers that take a
    // path; the original path when /proc is not there.
    std::string stablePath() const;

    // Opens path and reads it whole: false for anything open() refuses or readAll() cuts off.
    static bool readFile(const char* path, std::int64_t maxBytes, std::vector<char>& out);

    enum class Replace
    {
        always,    // the new file takes the name whatever file held it
        onlyIfFree // the name is taken only when nothing has it (a link never replaces a file)
    };

    // Writes size bytes to path whole or not at all, for every file the program writes: into a hidden
    // temporary file beside it, every write checked (a short write is a full disk or a size limit, which
    // a stream that only notices a failed write would take for success), flushed to the disk and closed,
    // then given the name. On any failure the temporary file is removed and whatever had the name stays
    // as it was. Returns 0, or the errno of the step that failed (EEXIST: onlyIfFree found the name
    // taken). Temporary files of the same name that an earlier save left when its process was killed
    // (".<name>.part-<pid>-<n>" of a process no longer running) are removed first; those of a running
    // process, this one or another, are saves in flight and stay.
    static int writeFile(const char* path, const void* data, std::size_t size, Replace replace);

    // Test seam: when set, called with the temporary file's path once it is written whole, before it
    // takes the name (a test kills a saving process there).
    static inline void (*beforeRenameForTesting)(const char* temporary) = nullptr;

  private:
    int fd_ = -1;
    std::int64_t maxBytes_ = 0;
    std::string path_;
};
