#pragma once
// Builds call requests and responses for one profile; the profile owns it.
class ImsUserProfile;

class CallMsgCreator {
 public:
  explicit CallMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~CallMsgCreator() = default;
  CallMsgCreator(const CallMsgCreator&) = delete;
  CallMsgCreator& operator=(const CallMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
