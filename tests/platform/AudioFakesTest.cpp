// The strong pointer and strings the audio stand-ins are built on.
#include <gtest/gtest.h>

#include "platform/android/RefBase.h"
#include "platform/android/Strings.h"

namespace {

class Counted : public android::RefBase {
 public:
  explicit Counted(int* deleted) : mDeleted(deleted) {}
  ~Counted() override { ++*mDeleted; }

 private:
  int* mDeleted;
};

TEST(StrongPointerTest, TheLastHolderDeletes) {
  int deleted = 0;
  {
    android::sp<Counted> a = new Counted(&deleted);
    EXPECT_EQ(a->getStrongCount(), 1);
    android::sp<Counted> b = a;
    EXPECT_EQ(a->getStrongCount(), 2);
    android::sp<Counted> c = std::move(b);
    EXPECT_TRUE(b == nullptr);
    EXPECT_EQ(c->getStrongCount(), 2);
    a.clear();
    EXPECT_EQ(deleted, 0);
    c = c;  // self-assignment keeps it
    EXPECT_EQ(c->getStrongCount(), 1);
    c = new Counted(&deleted);  // replacing the last holder deletes the old object
    EXPECT_EQ(deleted, 1);
    android::sp<Counted> d;
    d = std::move(c);
    EXPECT_TRUE(c == nullptr);
    EXPECT_TRUE(d != nullptr);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(AndroidStringsTest, Utf8ThroughUtf16AndBack) {
  struct Row {
    const char* in;
    const char* out;
    size_t units;
  };
  const Row rows[] = {
      {"com.zel.wex", "com.zel.wex", 11},
      {"caf\xc3\xa9", "caf\xc3\xa9", 4},
      {"\xe2\x82\xac", "\xe2\x82\xac", 1},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2},  // a surrogate pair
      {"a\xffz", "a\xef\xbf\xbdz", 3},              // an invalid byte becomes U+FFFD
      {"\xc3", "\xef\xbf\xbd", 1},                  // so does a truncated sequence
      {"", "", 0},
  };
  for (const auto& row : rows) {
    android::String16 wide(row.in);
    EXPECT_EQ(wide.size(), row.units) << row.in;
    EXPECT_STREQ(android::String8(wide).string(), row.out);
  }
  EXPECT_EQ(android::String16(nullptr).size(), 0u);
  EXPECT_STREQ(android::String8(static_cast<const char*>(nullptr)).string(), "");
}

}  // namespace
