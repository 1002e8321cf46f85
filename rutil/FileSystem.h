#pragma once
// Directory listing: the entries of one directory, without "." and "..". A directory that
// cannot be opened lists nothing.
#include <vector>

#include "rutil/Data.h"

namespace resip {

class FileSystem {
 public:
  struct Entry {
    Data name;         // the entry's name within the directory
    bool isDirectory;  // following symbolic links
  };

  class Directory {
   public:
    explicit Directory(const Data& path);
    const Data& getPath() const { return mPath; }
    bool exists() const { return mExists; }

    typedef std::vector<Entry>::const_iterator iterator;
    iterator begin() const { return mEntries.begin(); }
    iterator end() const { return mEntries.end(); }
    size_t size() const { return mEntries.size(); }

   private:
    Data mPath;
    bool mExists = false;
    std::vector<Entry> mEntries;  // sorted by name
  };

  static bool isDirectory(const Data& path);
  static bool isRegularFile(const Data& path);
};

}  // namespace resip
