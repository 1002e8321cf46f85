#pragma once
// A script's expectations, checked as the answers and notifications arrive: each arrival is
// compared once, then, with the expectations that can take it (those of its transaction, or
// of its notification identifier and those naming none), and each expectation keeps its own
// count. "$..." values come from an index: the first answer of each transaction and the
// latest notification of each identifier. Nothing here locks; the host calls it under its
// own lock, and the work of one arrival does not grow with the ones before it.
//
// An expected "$..." value can change (a later notification of the identifier it names) or
// become known after notifications it would have matched: the expectation is then counted
// again over the last kKeptNotifications notifications that could match it, the only history
// kept.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/imshost/HostScript.h"

namespace imshost {

// An answer's or a notification's fields by name, its identifier as "id".
using RecordValues = std::map<std::string, std::string>;

// True for a value that names another record's field ("$1.value", "$notify10005.sessionId").
bool Substituted(const std::string& value);

// True when the pattern covers the whole text, '*' standing for any run of characters.
bool Covers(const std::string& pattern, const std::string& text);

class Expectations {
 public:
  static constexpr size_t kKeptNotifications = 4096;

  explicit Expectations(const std::vector<ScriptExpect>& expects,
                        size_t kept = kKeptNotifications);

  // Each returns true when some expectation became met, or stopped being met, by it.
  bool AddAnswer(unsigned int transId, RecordValues fields);
  bool AddNotification(RecordValues fields);

  // By index in the script's expectations.
  bool Met(size_t index) const { return mOpen[index].met; }
  // Every expectation on a line above `line` met.
  bool MetBefore(int line) const;
  bool AllMet() const;

  // "$T.name": field name of the first answer to transaction T; "$notifyN.name": of the
  // latest notification N. False with *error set when there is no such answer or field yet.
  bool Resolve(const std::string& value, std::string* out, std::string* error) const;

  // Notifications of an identifier so far.
  uint64_t Notifications(const std::string& id) const;
  // Answers and notifications compared with an expectation so far, one per pair.
  uint64_t Comparisons() const { return mComparisons; }

 private:
  struct Ref {
    bool notify = false;
    std::string id;  // of the notification
    unsigned int transId = 0;
    std::string name;
  };
  struct Want {
    std::string field;
    bool pattern = false;
    std::string value;
    int ref = -1;  // index in refs for a "$..." value
  };
  struct Open {
    int line = 0;
    bool notify = false;
    unsigned int transId = 0;
    int needed = 1;
    std::vector<Want> wants;
    std::vector<Ref> refs;
    std::vector<std::string> values;  // of refs, while resolved
    bool resolved = false;            // every ref has its value
    uint64_t count = 0;
    bool met = false;
  };
  using Kept = std::shared_ptr<const RecordValues>;

  // "$T.name" or "$notifyN.name" taken apart.
  static Ref RefOf(const std::string& value);
  const RecordValues* Source(const Ref& ref) const;
  bool Compare(const Open& o, const RecordValues& got);
  // Takes the current values of the expectation's refs; counts it again when they changed.
  // True when it was counted again.
  bool Refresh(size_t index);
  // True when the expectation's met state changed.
  bool Settle(size_t index);
  void Offer(const std::vector<size_t>* candidates, const std::vector<size_t>& recounted,
             const RecordValues& got, bool* changed);

  std::vector<Open> mOpen;
  size_t mKeep;

  // Expectations by what they take and by what their "$..." values name.
  std::unordered_map<std::string, std::vector<size_t>> mByNotifyId;
  std::vector<size_t> mAnyNotify;
  std::unordered_map<unsigned int, std::vector<size_t>> mByTrans;
  std::unordered_map<std::string, std::vector<size_t>> mNamingNotify;
  std::unordered_map<unsigned int, std::vector<size_t>> mNamingTrans;

  std::unordered_map<unsigned int, std::vector<RecordValues>> mAnswers;
  std::unordered_map<std::string, Kept> mLatest;
  std::unordered_map<std::string, uint64_t> mCounts;
  // Notifications kept for counting again: of the identifiers in mKeptIds, or all.
  std::deque<Kept> mKept;
  std::unordered_set<std::string> mKeptIds;
  bool mKeepAll = false;
  uint64_t mComparisons = 0;
};

}  // namespace imshost
