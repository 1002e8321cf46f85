#pragma once
// Marks what the host calls; everything else stays hidden in libzel-ims.so.
#define ZEL_EXPORT __attribute__((visibility("default")))
