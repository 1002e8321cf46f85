#pragma once
// Marks what the host calls. Only what an installed host header declares with it leaves
// libzel-ims.so (the version script is made from those headers); everything else, the standard
// library's template instances among it, stays inside.
#define ZEL_EXPORT __attribute__((visibility("default")))
