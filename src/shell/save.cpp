// Saving documents into the savelocation directory under a name not yet taken.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/client.hpp"
#include "shell/progress.hpp"
#include "shell/seams.hpp"
#include "gopher/gopher.hpp"
#include "http/http.hpp"
#include "local/local.hpp"

namespace {

// name is never empty; an empty dir is the working directory.
std::string joinPath(const std::string& dir, const std::string& name) {
  return local::CleanPath(dir.empty() ? name : dir + "/" + name);
}

struct Candidate {
  std::string path;
  Status err;
  std::uint64_t k = 0;  // 0 for the bare name, else the number appended
};

// The first candidate for name from number k on that does not exist. Names
// come from servers and addresses: only the last piece may be used, and the
// pieces that would name the directory itself or its parent are never a file
// name of their own. lstat, so that a symbolic link counts as taken whether
// or not it points anywhere.
Candidate firstFree(const std::string& dir, std::string_view name, std::uint64_t k) {
  const std::string leaf(local::LastPiece(name));
  struct stat st {};
  if (k == 0) {
    if (!leaf.empty() && leaf != "." && leaf != "..") {
      std::string p = joinPath(dir, leaf);
      if (::lstat(p.c_str(), &st) != 0) return {p, Ok(), 0};
    }
    k = 1;
  }
  for (;; ++k) {
    std::string p = joinPath(dir, leaf + "." + std::to_string(k));
    if (::lstat(p.c_str(), &st) == 0) continue;
    if (errno == ENOENT) return {p, Ok(), k};
    return {p, Err(std::strerror(errno)), k};
  }
}

// Creates the file exclusively: a name taken between the search and the
// creation, or a link planted there, moves on to the next number instead of
// being written through. A write that fails leaves no partial file behind.
Result<std::string> storeNew(const std::string& dir, std::string_view name, std::string_view data) {
  std::uint64_t k = 0;
  for (;;) {
    Candidate c = firstFree(dir, name, k);
    int fd = ::open(c.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
      k = c.k + 1;
      continue;
    }
    if (fd < 0) return Err(std::strerror(errno));
    Status written = local::WriteAll(fd, data);
    if (::close(fd) != 0 && written) written = Err(std::strerror(errno));
    if (!written) {
      ::unlink(c.path.c_str());
      return Err(written.error());
    }
    return c.path;
  }
}

constexpr std::string_view savedSchemes[] = {"http", "https", "gemini", "gopher"};

// The document at u, whose scheme is one of savedSchemes.
Result<std::string> fetch(const Url& u, gemini::TofuDigest& pins, text::Progress* progress) {
  if (u.Scheme == "http" || u.Scheme == "https") return http::Fetch(u.Full, progress);
  if (u.Scheme == "gemini") return gemini::Fetch(u.Host, u.Port, u.Resource, pins, progress);
  // A line that names no item is never asked for, not even to be saved.
  if (std::string_view nothing = NothingToFetch(u); !nothing.empty()) {
    return Err(std::string(nothing));
  }
  return gopher::Retrieve(u.Host, u.Port, u.Resource, {}, nullptr, progress);
}

// Steps shared by both ways of saving once the bytes are at hand.
void store(client& c, std::string_view data, const std::string& name) {
  Result<std::string> path = storeNew(c.Settings().Get("savelocation"), name, data);
  if (!path)
    c.ShowMessage("Error writing file: " + path.error(), true);
  else
    c.ShowMessage("File saved to: " + *path, false);
}

}  // namespace

std::pair<std::string, Status> findAvailableFileName(const std::string& fpath, const std::string& fname) {
  Candidate c = firstFree(fpath, fname, 0);
  return {std::move(c.path), std::move(c.err)};
}

void client::saveFile(const Url& u, const std::string& wanted) {
  const std::string name = local::SafeFileName(wanted);
  const std::string saving = "Saving " + name + " ...";
  ShowMessage(saving, false);
  if (std::ranges::find(savedSchemes, u.Scheme) == std::end(savedSchemes)) {
    ShowMessage("Saving files over " + u.Scheme + " is not supported", true);
    return;
  }
  LoadMeter meter(*this, saving);
  Result<std::string> data = fetch(u, Certs(), &meter);
  if (!data) {
    ShowMessage(data.error(), true);
    return;
  }
  store(*this, *data, name);
}

void client::saveFileFromData(const std::string& d, const std::string& wanted) {
  const std::string name = local::SafeFileName(wanted);
  ShowMessage("Saving " + name + " ...", false);
  store(*this, d, name);
}
