// The version of Pellix, for hosts that compile against one: PELLIX_VERSION is
// major * 10000 + minor * 100 + patch, so `#if PELLIX_VERSION >= 10100` tests for 1.1.0.
// The build takes its version from here.
#pragma once

#define PELLIX_VERSION_MAJOR 1
#define PELLIX_VERSION_MINOR 0
#define PELLIX_VERSION_PATCH 0

#define PELLIX_VERSION \
    (PELLIX_VERSION_MAJOR * 10000 + PELLIX_VERSION_MINOR * 100 + PELLIX_VERSION_PATCH)
#define PELLIX_VERSION_TEXT_(n) #n
#define PELLIX_VERSION_TEXT(n) PELLIX_VERSION_TEXT_(n)
// "1.0.0"
#define PELLIX_VERSION_STRING                 \
    PELLIX_VERSION_TEXT(PELLIX_VERSION_MAJOR) \
    "." PELLIX_VERSION_TEXT(PELLIX_VERSION_MINOR) "." PELLIX_VERSION_TEXT(PELLIX_VERSION_PATCH)
