// Where the user's token may be sent. The information document names the addresses of the token
// exchange, the notification and the panorama requests; when that document came over plain HTTP,
// anyone on the path could have pointed them at themselves. Only addresses whose peer is
// verified (HTTPS) or that cannot leave this machine (loopback) may receive the token.
#pragma once

#include <string>

// True for an https:// address (any host: the transfer verifies the peer and its name), and for
// an http:// address whose host is an IPv4 loopback literal (127.0.0.0/8) or [::1]. False for
// every other address, including host names such as "localhost" (a name is looked up, and the
// answer could point anywhere), other schemes and text that does not parse as an address.
bool IsSecureOrLoopbackAddress(const std::string& address);
