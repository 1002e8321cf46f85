#pragma once
// The audio values the system passes to the Android audio client, on the device's numbering.
#include <sys/types.h>

#include <cstdint>

typedef int32_t audio_stream_type_t;
constexpr audio_stream_type_t AUDIO_STREAM_DEFAULT = -1;
constexpr audio_stream_type_t AUDIO_STREAM_VOICE_CALL = 0;
constexpr audio_stream_type_t AUDIO_STREAM_DTMF = 8;

typedef int32_t audio_source_t;
typedef uint32_t audio_format_t;
constexpr audio_format_t AUDIO_FORMAT_PCM_16_BIT = 1;
typedef uint32_t audio_channel_mask_t;
constexpr audio_channel_mask_t AUDIO_CHANNEL_OUT_MONO = 0x1;
constexpr audio_channel_mask_t AUDIO_CHANNEL_IN_MONO = 0x10;
typedef int32_t audio_session_t;
constexpr audio_session_t AUDIO_SESSION_ALLOCATE = 0;
typedef int32_t audio_input_flags_t;
typedef int32_t audio_output_flags_t;
typedef int32_t audio_io_handle_t;

struct audio_attributes_t {
  int32_t usage;
  int32_t content_type;
  uint32_t flags;
};

struct audio_offload_info_t {
  uint32_t sample_rate;
  uint32_t bit_rate;
};

namespace android {
typedef int32_t status_t;
constexpr status_t NO_ERROR = 0;
constexpr status_t NO_INIT = -19;
constexpr status_t BAD_VALUE = -22;
constexpr status_t INVALID_OPERATION = -38;
}  // namespace android
