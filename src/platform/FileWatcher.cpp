/*
 * Gathers file-change events from a non-blocking inotify descriptor and hands them out as one
 * sorted batch once no event has come for the settle interval. Watch and AddWatch register
 * folders, descending into subfolders when recursive, and record each watch descriptor's path and
 * recursion flag in folders_. ReadEvents drains the descriptor into pending_ and stamps
 * lastEvent_. Changed calls ReadEvents and releases pending_ only when the burst is quiet.
 */
#include "platform/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// IN_CREATE and IN_MOVED_FROM are needed only to see new folders. Files are reported on
// close-after-write, move-in or delete.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE | IN_MOVED_FROM;

// "." and ".." are not treated as hidden, so a watch on "." is allowed.
bool Hidden(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

}  // namespace

FileWatcher::FileWatcher(double settleSeconds) : settleSeconds_(settleSeconds) {
    // If initialisation fails, fd_ stays negative: Watch then reports an error and ReadEvents does
    // nothing.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FileWatcher::~FileWatcher() {
    if (fd_ >= 0) close(fd_);
}

bool FileWatcher::Watch(const std::string& folder, bool recursive, std::string& error) {
    if (fd_ < 0) {
        error = std::string("no file notifications: ") + std::strerror(errno);
        return false;
    }
    return AddWatch(folder, recursive, error);
}

bool FileWatcher::AddWatch(const std::string& folder, bool recursive, std::string& error) {
    const int wd = inotify_add_watch(fd_, folder.c_str(), kFileEvents | IN_ONLYDIR);
    if (wd < 0) {
        error = "cannot watch " + folder + ": " + std::strerror(errno);
        return false;
    }
    // Keyed by watch descriptor, which is how events name their folder. Watching the same folder
    // again overwrites its entry.
    folders_[wd] = Folder{folder, recursive};
    if (!recursive) return true;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code kind;
        // Symbolic links to folders are not followed, and hidden folders are skipped. An entry
        // whose type cannot be read counts as no folder.
        if (!entry.is_directory(kind) || entry.is_symlink(kind) || Hidden(entry.path())) continue;
        // A folder that goes away while being listed is no error worth stopping for.
        std::string ignored;
        // Children of "." get bare names, matching the paths ReadEvents builds for events.
        AddWatch(folder == "." ? entry.path().filename().string() : folder + "/" + entry.path().filename().string(),
                 true, ignored);
    }
    return true;
}

void FileWatcher::ReadEvents(double now) {
    if (fd_ < 0) return;
    // Aligned so that each record can be read through an inotify_event pointer.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        // The descriptor is non-blocking, so the loop ends when no more data is waiting.
        if (got <= 0) break;  // EAGAIN: nothing more for now
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is the header followed by len bytes of name, so the next record starts
            // after both.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Queue overflow carries no file name. Events dropped by the kernel are not recovered.
            if (event->mask & IN_Q_OVERFLOW) continue;
            const auto folder = folders_.find(event->wd);
            if (folder == folders_.end() || event->len == 0) continue;
            if (event->mask & IN_IGNORED) {
                folders_.erase(folder);
                continue;
            }
            const std::string path =
                folder->second.path == "." ? std::string(event->name) : folder->second.path + "/" + event->name;
            if (event->mask & IN_ISDIR) {
                // A new folder under a recursive watch is watched at once, and the files already
                // inside it are queued. They may have been written before the watch existed.
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && folder->second.recursive && !Hidden(event->name)) {
                    std::string ignored;
                    AddWatch(path, true, ignored);
                    // Files written (or moved in with it) before the watch began are news too.
                    std::error_code ec;
                    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
                         it.increment(ec)) {
                        std::error_code kind;
                        if (it->is_regular_file(kind)) pending_.insert(it->path().string());
                    }
                    lastEvent_ = now;
                } else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && !Hidden(event->name)) {
                    // The caller decides whether a new folder here is worth watching.
                    pending_.insert(path);
                    lastEvent_ = now;
                }
                continue;
            }
            // A created file is reported by its close; a rename away by the name it gets.
            if (event->mask & (IN_CREATE | IN_MOVED_FROM)) continue;
            pending_.insert(path);
            lastEvent_ = now;
        }
    }
}

std::vector<std::string> FileWatcher::Changed(double now) {
    ReadEvents(now);
    // Example: with a settle time of 0.15 and the last event at 10.00, a call at 10.10 returns
    // nothing and one at 10.20 returns the batch.
    if (pending_.empty() || now - lastEvent_ < settleSeconds_) return {};
    // pending_ is a std::set, so the result is sorted and free of duplicates.
    std::vector<std::string> changed(pending_.begin(), pending_.end());
    pending_.clear();
    return changed;
}
