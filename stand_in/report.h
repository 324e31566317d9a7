// SPDX-License-Identifier: MIT
// The recorder's complaints, handed to orvano-record: a datagram socket
// orvano-record names in the abstract namespace, so that a run reaches it
// whatever user it runs as, and that leaves nothing on a file system. A
// complaint counts only when it begins with orvano-record's token, which
// its command alone is given.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "descriptors.h"

namespace report {

inline socklen_t address(const char *name, sockaddr_un &to)
{
	to = sockaddr_un{};
	to.sun_family = AF_UNIX;
	size_t length = strnlen(name, sizeof to.sun_path - 1);
	memcpy(to.sun_path + 1, name, length); // sun_path[0] is 0: abstract
	return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// orvano-record's socket, its name and token written into name and token;
// -1 with errno when it cannot be made.
inline int open(char (&name)[64], char (&token)[33])
{
	unsigned char random[16];
	if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
		return -1;
	for (size_t i = 0; i < sizeof random; ++i)
		snprintf(token + 2 * i, 3, "%02x", random[i]);
	snprintf(name, sizeof name, "orvano-record/%d/%.8s", static_cast<int>(getpid()), token);
	int fd = keepAboveStandard(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
	sockaddr_un at{};
	socklen_t length = address(name, at);
	if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&at), length) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// The first complaint that counts, without its token, into text; its
// length, or 0 when none came.
inline ssize_t first(int fd, const char *token, char *text, size_t size)
{
	size_t tokenLength = strlen(token);
	for (ssize_t got; (got = recv(fd, text, size, MSG_DONTWAIT)) >= 0;) {
		auto length = static_cast<size_t>(got);
		if (length > tokenLength && memcmp(text, token, tokenLength) == 0 && text[tokenLength] == ' ') {
			memmove(text, text + tokenLength + 1, length - tokenLength - 1);
			return got - static_cast<ssize_t>(tokenLength) - 1;
		}
	}
	return 0;
}

// A run's complaint, in one datagram; false when it cannot be handed on
// (orvano-record gone: then it goes to standard error).
inline bool hand(const char *name, const char *token, const char *text, size_t length)
{
	int fd = keepAboveStandard(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (fd < 0)
		return false;
	sockaddr_un to{};
	socklen_t toLength = address(name, to);
	char blank = ' ';
	iovec parts[] = {{const_cast<char *>(token), strlen(token)}, {&blank, 1}, {const_cast<char *>(text), length}};
	msghdr message{};
	message.msg_name = &to;
	message.msg_namelen = toLength;
	message.msg_iov = parts;
	message.msg_iovlen = 3;
	ssize_t sent = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
	close(fd);
	return sent == static_cast<ssize_t>(parts[0].iov_len + 1 + length);
}

} // namespace report
