// The service's confirmations: the scene's upload notification, a panorama file's confirmation and
// the asset request. Their answers carry nothing the plug-in reads; what counts is whether the
// service accepted.
#pragma once

#include <string>

// POSTs the JSON body; true when the answer is JSON with a 2xx status. A refusal (a stored object
// missing or short, an unknown file) comes as JSON with an error status, so parsing alone would
// take it for an acceptance.
bool PostAccepted(const std::string& url, const std::string& body);
