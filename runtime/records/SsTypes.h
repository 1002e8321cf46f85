#pragma once
// Value types of the supplementary-service rules that the SS records carry.

// Media a rule applies to.
enum SS_Media {
  SS_MEDIA_NONE = 0,
  SS_MEDIA_AUDIO = 1,
  SS_MEDIA_VIDEO = 2,
  SS_MEDIA_TEXT = 3,
  SS_MEDIA_APPLICATION = 4,
  SS_MEDIA_MESSAGE = 5,
};

// Children of "forward-to" in a diversion rule.
enum SS_FORWARD_TO {
  SS_FORWARD_TARGET = 0,
  SS_FORWARD_NOTIFY_CALLER = 1,
  SS_FORWARD_REVEAL_SERVED_USER_IDENTITY_TO_CALLER = 2,
  SS_FORWARD_REVEAL_IDENTITY_TO_CALLER = 3,
  SS_FORWARD_NOTIFY_SERVED_USER = 4,
  SS_FORWARD_NOTIFY_SERVED_USER_ON_OUTBOUND_CALL = 5,
  SS_FORWARD_REVEAL_IDENTITY_TO_TARGET = 6,
};
