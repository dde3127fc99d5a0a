/*
 * Reads the server table from a JSON file and writes it back whole. Load either restores the
 * table, reports a missing file as a normal empty start, or moves a damaged file aside; Save takes
 * a snapshot and hands it to WriteAtomically. The two share `written_`, the table generation known
 * to match the file, which lets Save skip needless writes, and one mutex keeps them from
 * overlapping.
 */
#include "directory/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace directory {

namespace {

std::optional<std::string> WriteAtomically(const std::filesystem::path& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one directory.
    auto tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fmt::format("cannot write {}: {}", tmp.string(), std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from `done`; an interrupted
        // call is simply repeated.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept now, because close and unlink can overwrite errno before the message is built.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fmt::format("cannot write {}: {}", tmp.string(), std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // On disk before the rename, so a crash leaves the old file or the new one, never half of one.
    bool synced = ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!synced || ::rename(tmp.c_str(), path.c_str()) != 0) {
        // After a good fsync the failure came from the rename, so its errno replaces the one saved
        // earlier.
        if (synced) err = errno;
        ::unlink(tmp.c_str());
        return fmt::format("cannot replace {}: {}", path.string(), std::strerror(err));
    }
    return std::nullopt;
}

}  // namespace

Store::LoadResult Store::Load(ServerTable& table, double now, double wallNow) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec))
        return {true, false, fmt::format("store {} does not exist yet; starting empty", path_.string())};
    if (!std::filesystem::is_regular_file(path_, ec))
        return {false, false, fmt::format("store {} is not a regular file", path_.string())};
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return {false, false, fmt::format("cannot read store {}: {}", path_.string(), std::strerror(errno))};
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    // With exceptions turned off, a syntax error comes back as a discarded value.
    auto doc = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (doc.is_discarded())
        why = "not valid JSON";
    else if (auto error = table.Restore(doc, now, wallNow))
        why = *error;
    if (why.empty()) {
        // The table now matches the file, so a Save before any change writes nothing. The other
        // outcomes leave this unset, and the first Save then writes even an empty table.
        written_ = table.generation();
        return {true, false, fmt::format("read {} servers from {}", table.size(), path_.string())};
    }
    // FILE.bad, then FILE.bad-2, -3, ...: a damaged file never replaces one kept before it.
    auto bad = path_;
    bad += ".bad";
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(bad, ec)); ++n) {
        bad = path_;
        bad += ".bad-" + std::to_string(n);
    }
    std::filesystem::rename(path_, bad, ec);
    if (ec)
        return {false, true,
                fmt::format("store {} is damaged ({}) and cannot be moved aside: {}", path_.string(), why,
                            ec.message())};
    return {true, true,
            fmt::format("store {} is damaged ({}); kept it as {} and starting empty", path_.string(), why,
                        bad.string())};
}

std::optional<std::string> Store::Save(const ServerTable& table, double now, double wallNow) {
    std::lock_guard lock(mutex_);
    uint64_t generation = 0;
    auto doc = table.Snapshot(now, wallNow, &generation);
    if (written_ && *written_ == generation) return std::nullopt;
    if (auto error = WriteAtomically(path_, doc.dump(1) + "\n")) return error;
    // Set only after a successful write, so a failed one is tried again at the next Save.
    written_ = generation;
    return std::nullopt;
}

}  // namespace directory
