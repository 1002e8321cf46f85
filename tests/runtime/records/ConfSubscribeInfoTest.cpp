// Conference-info records: defaults, copies that come out unshared with the source's id,
// assignment (to itself too), clearing in place, and the one-line print with the parties'
// addresses masked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/records/ConfSubscribeInfo.h"

namespace {

UriType Uri(const std::string& uri) {
  UriType u;
  u.mUri = uri;
  u.mDispText = "disp " + uri;
  u.mPurpose = "participation";
  u.mModified = "mod";
  return u;
}

// Gives a non-default value to each field that ExpectSameUser compares, so a field dropped in a
// copy shows up as a difference. The leg id goes in twice: User("sip:alice@x", 5) sets mLegId to 5
// and the endpoint's entity to "sip:alice@x;legid=5", which the print test relies on.
confUser User(const std::string& entity, int legId) {
  confUser user;
  user.mEntity = entity;
  user.mState = "full";
  user.mDispText = "Name " + entity;
  user.mAssociatedAors.push_back(Uri("sip:aor-" + entity));
  endpoint& ep = user.mEndpoint;
  ep.mEntity = entity + ";legid=" + std::to_string(legId);
  ep.mState = "partial";
  ep.mDispText = "ep " + entity;
  ep.mLegId = legId;
  ep.mReferred = {};
  // The digits keep three groups apart: 1 for mReferred, 2 for mJoiningInfo, 3 for
  // mDisconnectionInfo. A copy that mixed up the groups would fail the comparison.
  ep.mReferred.mWhen = "w1";
  ep.mReferred.mReason = "r1";
  ep.mReferred.mBy = "b1";
  ep.mStatus = "connected";
  ep.mJoiningType = "dialed-out";
  ep.mJoiningInfo.mWhen = "w2";
  ep.mDisconnectionMethod = "departed";
  ep.mDisconnectionInfo.mReason = "r3";
  ep.mDisconnectionInfo.mBy = "b3";
  ep.mMedia.mDispText = "main audio";
  ep.mMedia.mLabel = "1";
  ep.mMedia.mType = "audio";
  ep.mMedia.mSrcId = "432";
  ep.mMedia.mStatus = "sendrecv";
  ep.mCallType = "voice";
  return user;
}

// Moves the record away from its defaults, for example version 4 instead of -1 and state "partial"
// instead of "full", so that an uncopied or uncleared field is noticed. Each call builds a
// separate record with equal content, which lets a test use a second call as its expected value.
ConfSubscribeInfo Filled() {
  ConfSubscribeInfo info;
  info.SetId(8000);
  info.mName = "conference-info";
  info.mEntity = "sip:conf-7@focus.example.net";
  info.mState = "partial";
  info.mVersion = 4;
  info.mFullUpdated = true;
  info.mConfState.mValid = true;
  info.mConfState.mUserCount = 2;
  info.mConfState.mActive = true;
  info.mConfState.mLocked = true;
  info.mConfDesc.mValid = true;
  info.mConfDesc.mDispText = "Weekly";
  info.mConfDesc.mSubject = "Plans";
  info.mConfDesc.mFreeText = "free";
  // b stands before a, so a copy that sorted the list would fail the index-by-index comparison in
  // ExpectSame.
  info.mConfDesc.mConfUris = {Uri("sip:b@x"), Uri("sip:a@x")};
  info.mConfDesc.mServiceUris = {Uri("http://s")};
  info.mConfDesc.mMaxUserCount = 5;
  // The key repeats the user's own entity. The copy test counts on this entry coming first in
  // iteration when it reads leg id 3 through begin().
  info.mUsers["sip:+15550101@ims.example.net"] = User("sip:+15550101@ims.example.net", 3);
  info.mUsers["sip:+15550102@ims.example.net"] = User("sip:+15550102@ims.example.net", 9);
  return info;
}

void ExpectSameUser(const confUser& a, const confUser& b) {
  EXPECT_EQ(a.mEntity, b.mEntity);
  EXPECT_EQ(a.mState, b.mState);
  EXPECT_EQ(a.mDispText, b.mDispText);
  // On unequal sizes ASSERT leaves this helper at once, which keeps the loop below from indexing
  // past the shorter list; the calling test still goes on.
  ASSERT_EQ(a.mAssociatedAors.size(), b.mAssociatedAors.size());
  for (size_t i = 0; i < a.mAssociatedAors.size(); ++i)
    EXPECT_EQ(a.mAssociatedAors[i].mUri, b.mAssociatedAors[i].mUri);
  const endpoint& x = a.mEndpoint;
  const endpoint& y = b.mEndpoint;
  // Pairing the texts lets one loop compare them and print the index of a mismatch: 0 is the
  // endpoint's mEntity, 3 is mReferred.mWhen and 17 is mCallType. A pair added in the middle
  // shifts the later numbers.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {x.mEntity, y.mEntity},
      {x.mState, y.mState},
      {x.mDispText, y.mDispText},
      {x.mReferred.mWhen, y.mReferred.mWhen},
      {x.mReferred.mReason, y.mReferred.mReason},
      {x.mReferred.mBy, y.mReferred.mBy},
      {x.mStatus, y.mStatus},
      {x.mJoiningType, y.mJoiningType},
      {x.mJoiningInfo.mWhen, y.mJoiningInfo.mWhen},
      {x.mDisconnectionMethod, y.mDisconnectionMethod},
      {x.mDisconnectionInfo.mReason, y.mDisconnectionInfo.mReason},
      {x.mDisconnectionInfo.mBy, y.mDisconnectionInfo.mBy},
      {x.mMedia.mDispText, y.mMedia.mDispText},
      {x.mMedia.mLabel, y.mMedia.mLabel},
      {x.mMedia.mType, y.mMedia.mType},
      {x.mMedia.mSrcId, y.mMedia.mSrcId},
      {x.mMedia.mStatus, y.mMedia.mStatus},
      {x.mCallType, y.mCallType},
  };
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].first, texts[i].second) << i;
  EXPECT_EQ(x.mLegId, y.mLegId);
}

// Compares content and id but leaves out the reference count, because a copy or an assignment
// target has a count of its own; the tests check that separately through GetRefCount.
void ExpectSame(const ConfSubscribeInfo& a, const ConfSubscribeInfo& b) {
  EXPECT_EQ(const_cast<ConfSubscribeInfo&>(a).GetId(), const_cast<ConfSubscribeInfo&>(b).GetId());
  EXPECT_EQ(a.mName, b.mName);
  EXPECT_EQ(a.mEntity, b.mEntity);
  EXPECT_EQ(a.mState, b.mState);
  EXPECT_EQ(a.mVersion, b.mVersion);
  EXPECT_EQ(a.mFullUpdated, b.mFullUpdated);
  EXPECT_EQ(a.mConfState.mValid, b.mConfState.mValid);
  EXPECT_EQ(a.mConfState.mUserCount, b.mConfState.mUserCount);
  EXPECT_EQ(a.mConfState.mActive, b.mConfState.mActive);
  EXPECT_EQ(a.mConfState.mLocked, b.mConfState.mLocked);
  EXPECT_EQ(a.mConfDesc.mValid, b.mConfDesc.mValid);
  EXPECT_EQ(a.mConfDesc.mDispText, b.mConfDesc.mDispText);
  EXPECT_EQ(a.mConfDesc.mSubject, b.mConfDesc.mSubject);
  EXPECT_EQ(a.mConfDesc.mFreeText, b.mConfDesc.mFreeText);
  EXPECT_EQ(a.mConfDesc.mMaxUserCount, b.mConfDesc.mMaxUserCount);
  for (auto lists : {std::make_pair(&a.mConfDesc.mConfUris, &b.mConfDesc.mConfUris),
                     std::make_pair(&a.mConfDesc.mServiceUris, &b.mConfDesc.mServiceUris)}) {
    ASSERT_EQ(lists.first->size(), lists.second->size());
    for (size_t i = 0; i < lists.first->size(); ++i) {
      EXPECT_EQ((*lists.first)[i].mUri, (*lists.second)[i].mUri);
      EXPECT_EQ((*lists.first)[i].mDispText, (*lists.second)[i].mDispText);
      EXPECT_EQ((*lists.first)[i].mPurpose, (*lists.second)[i].mPurpose);
      EXPECT_EQ((*lists.first)[i].mModified, (*lists.second)[i].mModified);
    }
  }
  // Must come before the loop, which tests only i against its end. Equal sizes are what keep j
  // from running past the end of b.mUsers.
  ASSERT_EQ(a.mUsers.size(), b.mUsers.size());
  for (auto i = a.mUsers.begin(), j = b.mUsers.begin(); i != a.mUsers.end(); ++i, ++j) {
    EXPECT_EQ(i->first, j->first);
    ExpectSameUser(i->second, j->second);
  }
}

void ExpectEmptyDesc(const ConferenceDesc& d) {
  EXPECT_FALSE(d.mValid);
  EXPECT_TRUE(d.mDispText.empty() && d.mSubject.empty() && d.mFreeText.empty());
  EXPECT_TRUE(d.mConfUris.empty() && d.mServiceUris.empty());
  EXPECT_EQ(d.mMaxUserCount, 0);
}

// Absent values take several forms: id, version, user count, leg id and reference count start at
// -1, the maximum user count at 0, and texts empty. The record's own mState is the exception among
// the texts, starting as "full".
TEST(ConfSubscribeInfoTest, DefaultsOfEveryRecord) {
  ConfSubscribeInfo info;
  EXPECT_EQ(info.GetRefCount(), -1);
  EXPECT_EQ(info.GetId(), -1);
  EXPECT_TRUE(info.mName.empty() && info.mEntity.empty());
  EXPECT_EQ(info.mState, "full");
  EXPECT_EQ(info.mVersion, -1);
  EXPECT_FALSE(info.mFullUpdated);
  EXPECT_FALSE(info.mConfState.mValid || info.mConfState.mActive || info.mConfState.mLocked);
  EXPECT_EQ(info.mConfState.mUserCount, -1);
  ExpectEmptyDesc(info.mConfDesc);
  EXPECT_TRUE(info.mUsers.empty());

  confUser user;
  EXPECT_TRUE(user.mEntity.empty() && user.mState.empty() && user.mDispText.empty());
  EXPECT_TRUE(user.mAssociatedAors.empty());
  const endpoint& ep = user.mEndpoint;
  EXPECT_EQ(ep.mLegId, -1);
  for (const std::string* text :
       {&ep.mEntity, &ep.mState, &ep.mDispText, &ep.mStatus, &ep.mJoiningType,
        &ep.mDisconnectionMethod, &ep.mCallType, &ep.mReferred.mWhen, &ep.mJoiningInfo.mReason,
        &ep.mDisconnectionInfo.mBy, &ep.mMedia.mDispText, &ep.mMedia.mLabel, &ep.mMedia.mType,
        &ep.mMedia.mSrcId, &ep.mMedia.mStatus})
    EXPECT_TRUE(text->empty());
  UriType uri;
  EXPECT_TRUE(uri.mUri.empty() && uri.mDispText.empty() && uri.mPurpose.empty() &&
              uri.mModified.empty());
}

TEST(ConfSubscribeInfoTest, CopyIsUnsharedWithTheSourcesIdAndEveryField) {
  ConfSubscribeInfo source = Filled();
  // A count other than the default is needed here: with -1 on both sides, the check below could
  // not tell a reset count from a copied one.
  source.SetRefCount(3);
  ConfSubscribeInfo copy(source);
  EXPECT_EQ(copy.GetRefCount(), -1);
  EXPECT_EQ(copy.GetId(), 8000);
  ExpectSame(copy, source);
  // The map was rebuilt: changing the copy leaves the source alone.
  copy.mUsers.begin()->second.mEndpoint.mLegId = 77;
  EXPECT_EQ(source.mUsers.begin()->second.mEndpoint.mLegId, 3);
}

TEST(ConfSubscribeInfoTest, AssignmentCopiesEverythingButTheTargetsReferenceCount) {
  const ConfSubscribeInfo source = Filled();
  ConfSubscribeInfo target;
  // Stale content goes in first to show that assignment replaces instead of merging: afterwards
  // the target has the source's two users, and the stale key is gone.
  target.mUsers["sip:stale@x"] = User("sip:stale@x", 1);
  target.mConfDesc.mConfUris = {Uri("sip:stale")};
  // 2 differs from the source's -1, so both copying the count and resetting it would be caught.
  target.SetRefCount(2);
  target = source;
  ExpectSame(target, source);
  EXPECT_EQ(target.GetRefCount(), 2);
  EXPECT_EQ(target.mUsers.count("sip:stale@x"), 0u);

  // Assigned to itself: lists and map as they were.
  ConfSubscribeInfo self = Filled();
  ConfSubscribeInfo& alias = self;
  // An assignment that emptied its lists before reading the source would lose them here, because
  // both sides are the same object. A fresh Filled() supplies the expected content, since self
  // cannot be its own reference.
  self = alias;
  ExpectSame(self, Filled());

  // The parts on their own.
  const confUser from = User("sip:p@x", 12);
  confUser to;
  to = from;
  ExpectSameUser(to, from);
  endpoint ep;
  ep = from.mEndpoint;
  confUser wrapped;
  wrapped.mEndpoint = ep;
  wrapped.mEntity = from.mEntity;
  wrapped.mState = from.mState;
  wrapped.mDispText = from.mDispText;
  wrapped.mAssociatedAors = from.mAssociatedAors;
  ExpectSameUser(wrapped, from);
}

TEST(ConfSubscribeInfoTest, ClearEmptiesInPlaceWithAnEmptyState) {
  ConfSubscribeInfo info = Filled();
  info.Clear();
  EXPECT_EQ(info.GetId(), 8000);  // the record's identity is not document content
  EXPECT_TRUE(info.mName.empty() && info.mEntity.empty());
  // A cleared record is not equal to a new one: mState becomes empty here, while a new record
  // starts with "full".
  EXPECT_EQ(info.mState, "");
  EXPECT_EQ(info.mVersion, -1);
  EXPECT_FALSE(info.mFullUpdated);
  EXPECT_FALSE(info.mConfState.mValid || info.mConfState.mActive || info.mConfState.mLocked);
  EXPECT_EQ(info.mConfState.mUserCount, -1);
  ExpectEmptyDesc(info.mConfDesc);
  EXPECT_TRUE(info.mUsers.empty());

  ConferenceDesc desc = Filled().mConfDesc;
  desc.Clear();
  ExpectEmptyDesc(desc);
}

TEST(ConfSubscribeInfoTest, PrintIsOneLineInItsLayoutWithAddressesMasked) {
  SetLogLevel(2);
  struct Case {
    const char* name;
    ConfSubscribeInfo info;
    std::string text;
  };
  ConfSubscribeInfo one;
  one.mName = "conference-info";
  one.mEntity = "sip:conf@focus";
  one.mVersion = 1;
  one.mConfDesc.mConfUris = {Uri("sip:c2"), Uri("sip:c1")};
  one.mUsers["sip:alice@x"] = User("sip:alice@x", 5);
  // Emptied to show that the label is still printed, as "state: " with nothing after it.
  one.mUsers["sip:alice@x"].mEndpoint.mState = "";
  // The expected texts call ImsLogChecker themselves, so they follow whatever form the masking
  // has. The default record shows that the Users part is left out when the map is empty, while
  // both URI headings remain.
  const std::vector<Case> cases = {
      {"default record", ConfSubscribeInfo(),
       "Name: \nEntity  State full Version -1 fullUpdated 0"
       "\nConf-State valid: 0 userCount: -1"
       "\nConf-Desc valid: 0 Sub:  max 0"
       "\n\tConf-Uris \n\tService-Uris "},
      {"one user, two conference URIs", one,
       "Name: conference-info\nEntity sip:conf@focus State full Version 1 fullUpdated 0"
       "\nConf-State valid: 0 userCount: -1"
       "\nConf-Desc valid: 0 Sub:  max 0"
       "\n\tConf-Uris \n\t\t sip:c2\n\t\t sip:c1\n\tService-Uris "
       "\nUsers " + ImsLogChecker("sip:alice@x") + "\n\t Name sip:alice@x  full"
       "\n\t endPoint " + ImsLogChecker("sip:alice@x;legid=5") +
       "\n\t  state: \n\t  legid: 5 connection: connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::logring::Clear();
    c.info.Print();
    const auto lines = platform::logring::Snapshot();
    // One line means one log entry: the text itself contains line breaks.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.text);
    // The search includes ";legid" because the bare address also occurs in the expected Name line;
    // with it, only an unmasked endpoint entity matches.
    EXPECT_EQ(lines[0].text.find("sip:alice@x;legid"), std::string::npos);
  }
  // Below threshold 2 nothing is written.
  SetLogLevel(1);
  platform::logring::Clear();
  Filled().Print();
  EXPECT_TRUE(platform::logring::Snapshot().empty());
}

}  // namespace
