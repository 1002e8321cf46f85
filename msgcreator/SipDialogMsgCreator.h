#pragma once
// Builds host-driven SIP dialogs for one profile; the profile owns it.
class ImsUserProfile;

class SipDialogMsgCreator {
 public:
  explicit SipDialogMsgCreator(ImsUserProfile* profile) : mProfile(profile) {}
  virtual ~SipDialogMsgCreator() = default;
  SipDialogMsgCreator(const SipDialogMsgCreator&) = delete;
  SipDialogMsgCreator& operator=(const SipDialogMsgCreator&) = delete;

  ImsUserProfile* GetProfile() const { return mProfile; }

 protected:
  ImsUserProfile* mProfile;
};
