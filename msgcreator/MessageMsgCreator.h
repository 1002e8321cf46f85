#pragma once
// Builds SMS-over-IP MESSAGE requests for one profile; the profile owns it.
class ImsUserProfile;

class MessageMsgCreator {
 public:
  explicit MessageMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~MessageMsgCreator() = default;
  MessageMsgCreator(const MessageMsgCreator&) = delete;
  MessageMsgCreator& operator=(const MessageMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
