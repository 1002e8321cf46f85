#pragma once
// Builds PUBLISH requests for one profile; the profile owns it.
class ImsUserProfile;

class PublishMsgCreator {
 public:
  explicit PublishMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~PublishMsgCreator() = default;
  PublishMsgCreator(const PublishMsgCreator&) = delete;
  PublishMsgCreator& operator=(const PublishMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
