#pragma once
// When two records of the status program name one printer: the same machine number at the
// same link server, however the link server's computer was named.

#include "machineHostIDname.h"

// The same machine number, and hosts equal but for letter case or both naming this computer:
// its own name, the loopback name, or no name at all (a client given no host reaches the link
// server of this computer).
bool isSamePrinter(const machineHostIDname_t& a, const machineHostIDname_t& b);
