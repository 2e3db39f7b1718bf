/*
 * Compares two printer records, testing the machine number first and then the hosts, from plain
 * text to look-up results.
 */
#include "samePrinter.h"

#include "textUtilities.h"

bool isSamePrinter(const machineHostIDname_t& a, const machineHostIDname_t& b, const hostLookups_t& lookups) {
  if (a.machineNumber != b.machineNumber) return false;
  return toUpper(a.hostName) == toUpper(b.hostName) ||
         (lookups.namesThisComputer(a.hostName) && lookups.namesThisComputer(b.hostName)) ||
         lookups.shareAnAddress(a.hostName, b.hostName);
}
