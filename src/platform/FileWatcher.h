#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

// Files written under watched folders, reported once a burst of writes has settled. Editors save
// through a temporary file and a rename, tools write a file in several steps: each of those is a
// burst, and the files it finished are reported together once no event came for `settleSeconds`.
// Asked once a frame; never waits and never reads a file's time stamp.
class FileWatcher {
public:
    explicit FileWatcher(double settleSeconds = 0.15);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches folder (and, when recursive, every folder below it, including those made later;
    // hidden folders are left out). False with the reason when the folder cannot be watched.
    bool Watch(const std::string& folder, bool recursive, std::string& error);
    // The files written, renamed into place or deleted since the last report, each once and
    // named as folder + "/" + the path below it (the bare path below "."), sorted; empty while a burst is still going on.
    // A folder made (or moved) into a folder watched without recursion is reported by its own
    // name, so that the caller can choose to watch it.
    // now: seconds on a steady clock.
    std::vector<std::string> Changed(double now);
    // Events read so far that are waiting for their burst to settle.
    bool Pending() const { return !pending_.empty(); }

private:
    void ReadEvents(double now);
    bool AddWatch(const std::string& folder, bool recursive, std::string& error);

    int fd_ = -1;
    double settleSeconds_;
    double lastEvent_ = 0.0;
    struct Folder {
        std::string path;
        bool recursive;
    };
    std::map<int, Folder> folders_;
    std::set<std::string> pending_;
};
