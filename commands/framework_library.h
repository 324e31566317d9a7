// SPDX-License-Identifier: MIT
// The framework's library, told from any other file and found as the
// loader finds it: the liborvano.so a command would load without the
// recorder in front of it, which orvano-record hands the recorder. Read
// as files, never loaded: its start-up belongs to the device, and to the
// command's tools.
#pragma once

#include <limits.h>

#include <array>
#include <string_view>

namespace framework {

using Path = std::array<char, PATH_MAX>;

// Null when the file is a shared library for this machine that gives
// VELK_Open; else why not.
const char *whyNot(const char *path);

// Whether the file is a recorder, whatever its path and name: it holds the
// recorder's mark. Only a regular file is read: a FIFO would hold the open,
// a device such as /dev/zero the read, for ever.
bool isRecorder(const char *path);

// The first liborvano.so the loader's cache (ldconfig's, its bytes) lists
// that is the framework's library for this machine, as a full path.
bool fromLoaderCache(std::string_view cache, Path &library);

// Where the loader looks, in its order.
struct Places {
	std::string_view searchPath;    // LD_LIBRARY_PATH: folders, ':' between
	const char *cache;              // the loader's cache, a file
	std::string_view systemFolders; // the system's library folders, as searchPath
};

// The loader's places on this machine: the environment's search path,
// /etc/ld.so.cache, and the folders of this machine's architecture, then
// /lib and /usr/lib.
Places loaderPlaces();

// The first liborvano.so in those places, in that order, that is the
// framework's library for this machine and not a recorder, as a full path.
bool findLibrary(const Places &places, Path &library);

} // namespace framework
