#include "tools/imshost/Expectations.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace imshost {

namespace {

const std::vector<size_t>* Listed(const std::unordered_map<std::string, std::vector<size_t>>& map,
                                  const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

const std::vector<size_t>* Listed(const std::unordered_map<unsigned int, std::vector<size_t>>& map,
                                  unsigned int key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

void AddOnce(std::vector<size_t>* list, size_t index) {
  if (list->empty() || list->back() != index) list->push_back(index);
}

}  // namespace

bool Substituted(const std::string& value) {
  return value.size() >= 4 && value[0] == '$' && value.find('.') != std::string::npos;
}

bool Covers(const std::string& pattern, const std::string& text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string::npos;
  size_t mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Expectations::Expectations(const std::vector<ScriptExpect>& expects, size_t kept) : mKeep(kept) {
  mOpen.resize(expects.size());
  for (size_t i = 0; i < expects.size(); ++i) {
    const ScriptExpect& e = expects[i];
    Open& o = mOpen[i];
    o.line = e.line;
    o.notify = e.notify;
    o.transId = e.transId;
    // An answer expectation is met by one answer.
    o.needed = e.notify ? e.count : 1;
    const std::string* id = nullptr;
    for (const auto& f : e.fields) {
      Want w;
      w.pattern = f.first.size() > 1 && f.first.back() == '~';
      w.field = w.pattern ? f.first.substr(0, f.first.size() - 1) : f.first;
      w.value = f.second;
      if (Substituted(f.second)) {
        w.ref = static_cast<int>(o.refs.size());
        o.refs.push_back(RefOf(f.second));
      } else if (w.field == "id" && !w.pattern) {
        id = &f.second;
      }
      o.wants.push_back(std::move(w));
    }
    o.resolved = o.refs.empty();
    for (const Ref& r : o.refs) {
      if (r.notify) {
        AddOnce(&mNamingNotify[r.id], i);
      } else {
        AddOnce(&mNamingTrans[r.transId], i);
      }
    }
    if (!e.notify) {
      mByTrans[e.transId].push_back(i);
      continue;
    }
    if (id) {
      mByNotifyId[*id].push_back(i);
    } else {
      mAnyNotify.push_back(i);
    }
    // Only an expectation whose values may change is ever counted again.
    if (!o.refs.empty()) {
      if (id) {
        mKeptIds.insert(*id);
      } else {
        mKeepAll = true;
      }
    }
  }
}

const RecordValues* Expectations::Source(const Ref& ref) const {
  if (ref.notify) {
    auto it = mLatest.find(ref.id);
    return it == mLatest.end() ? nullptr : it->second.get();
  }
  auto it = mAnswers.find(ref.transId);
  return it == mAnswers.end() || it->second.empty() ? nullptr : &it->second.front();
}

Expectations::Ref Expectations::RefOf(const std::string& value) {
  const size_t dot = value.find('.');
  const std::string key = value.substr(1, dot - 1);
  Ref ref;
  ref.notify = key.rfind("notify", 0) == 0;
  if (ref.notify) {
    ref.id = key.substr(6);
  } else {
    ref.transId = static_cast<unsigned int>(std::strtoul(key.c_str(), nullptr, 10));
  }
  ref.name = value.substr(dot + 1);
  return ref;
}

bool Expectations::Resolve(const std::string& value, std::string* out, std::string* error) const {
  const Ref ref = RefOf(value);
  const RecordValues* source = Source(ref);
  auto field = source ? source->find(ref.name) : RecordValues::const_iterator();
  if (!source || field == source->end()) {
    *error = std::string(ref.notify ? "no notification" : "no answer") + " field for " + value;
    return false;
  }
  *out = field->second;
  return true;
}

bool Expectations::Compare(const Open& o, const RecordValues& got) {
  ++mComparisons;
  for (const Want& w : o.wants) {
    const std::string& value = w.ref >= 0 ? o.values[static_cast<size_t>(w.ref)] : w.value;
    auto it = got.find(w.field);
    if (it == got.end() || (w.pattern ? !Covers(value, it->second) : it->second != value))
      return false;
  }
  return true;
}

bool Expectations::Refresh(size_t index) {
  Open& o = mOpen[index];
  std::vector<std::string> values;
  values.reserve(o.refs.size());
  bool resolved = true;
  for (const Ref& r : o.refs) {
    const RecordValues* source = Source(r);
    auto field = source ? source->find(r.name) : RecordValues::const_iterator();
    if (!source || field == source->end()) {
      resolved = false;
      break;
    }
    values.push_back(field->second);
  }
  if (resolved == o.resolved && (!resolved || values == o.values)) return false;
  o.resolved = resolved;
  o.values = resolved ? std::move(values) : std::vector<std::string>();
  o.count = 0;
  if (!resolved) return true;
  if (o.notify) {
    for (const Kept& n : mKept)
      if (Compare(o, *n)) ++o.count;
  } else if (auto it = mAnswers.find(o.transId); it != mAnswers.end()) {
    for (const RecordValues& a : it->second)
      if (Compare(o, a)) ++o.count;
  }
  return true;
}

bool Expectations::Settle(size_t index) {
  Open& o = mOpen[index];
  const bool met = o.count >= static_cast<uint64_t>(o.needed);
  if (met == o.met) return false;
  o.met = met;
  return true;
}

void Expectations::Offer(const std::vector<size_t>* candidates,
                         const std::vector<size_t>& recounted, const RecordValues& got,
                         bool* changed) {
  if (!candidates) return;
  for (size_t i : *candidates) {
    Open& o = mOpen[i];
    // Met for good: a count without "$..." values only grows.
    if (!o.resolved || (o.met && o.refs.empty())) continue;
    if (std::find(recounted.begin(), recounted.end(), i) != recounted.end()) continue;
    if (!Compare(o, got)) continue;
    ++o.count;
    *changed |= Settle(i);
  }
}

bool Expectations::AddAnswer(unsigned int transId, RecordValues fields) {
  std::vector<RecordValues>& answers = mAnswers[transId];
  answers.push_back(std::move(fields));
  bool changed = false;
  std::vector<size_t> recounted;
  if (const auto* naming = Listed(mNamingTrans, transId)) {
    for (size_t i : *naming) {
      if (Refresh(i)) recounted.push_back(i);
      changed |= Settle(i);
    }
  }
  Offer(Listed(mByTrans, transId), recounted, answers.back(), &changed);
  return changed;
}

bool Expectations::AddNotification(RecordValues fields) {
  auto found = fields.find("id");
  const std::string id = found == fields.end() ? std::string() : found->second;
  Kept n = std::make_shared<const RecordValues>(std::move(fields));
  ++mCounts[id];
  mLatest[id] = n;
  if (mKeep > 0 && (mKeepAll || mKeptIds.count(id) != 0)) {
    mKept.push_back(n);
    if (mKept.size() > mKeep) mKept.pop_front();
  }
  bool changed = false;
  std::vector<size_t> recounted;
  if (const auto* naming = Listed(mNamingNotify, id)) {
    for (size_t i : *naming) {
      if (Refresh(i)) recounted.push_back(i);
      changed |= Settle(i);
    }
  }
  Offer(Listed(mByNotifyId, id), recounted, *n, &changed);
  Offer(&mAnyNotify, recounted, *n, &changed);
  return changed;
}

bool Expectations::MetBefore(int line) const {
  for (const Open& o : mOpen)
    if (o.line < line && !o.met) return false;
  return true;
}

bool Expectations::AllMet() const { return MetBefore(INT_MAX); }

uint64_t Expectations::Notifications(const std::string& id) const {
  auto it = mCounts.find(id);
  return it == mCounts.end() ? 0 : it->second;
}

}  // namespace imshost
