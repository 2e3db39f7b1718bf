#pragma once
// When two records of the status program name one printer: the same machine number at the
// same link server, however the link server's computer was named.

#include "hostLookups.h"
#include "machineHostIDname.h"

// The same machine number, and hosts that name the same link server: equal but for letter
// case, both naming this computer (no host, any of its names or addresses), or another
// computer by names or addresses that share an address. It reads only what the look-ups know:
// a host not looked up yet is taken as it is written.
bool isSamePrinter(const machineHostIDname_t& a, const machineHostIDname_t& b, const hostLookups_t& lookups);
