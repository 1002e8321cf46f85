#pragma once
// Builds SUBSCRIBE requests for one profile; the profile owns it.
class ImsUserProfile;

class SubscribeMsgCreator {
 public:
  explicit SubscribeMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~SubscribeMsgCreator() = default;
  SubscribeMsgCreator(const SubscribeMsgCreator&) = delete;
  SubscribeMsgCreator& operator=(const SubscribeMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
