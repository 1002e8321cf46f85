/*
 * Reads a directory once, in the constructor, into a sorted list, and tells types through stat, so
 * a path that cannot be examined is neither a directory nor a regular file.
 */
#include "rutil/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace resip {

FileSystem::Directory::Directory(const Data& path) : mPath(path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return;
  mExists = true;
  while (struct dirent* de = ::readdir(dir)) {
    Data name(de->d_name);
    if (name == "." || name == "..") continue;
    Data full = path;
    // Both "dir" and "dir/" give "dir/name"; an empty path leaves the bare name.
    if (!full.empty() && full[full.size() - 1] != '/') full += '/';
    full += name;
    mEntries.push_back(Entry{name, isDirectory(full)});
  }
  ::closedir(dir);
  std::sort(mEntries.begin(), mEntries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

bool FileSystem::isDirectory(const Data& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::isRegularFile(const Data& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace resip
