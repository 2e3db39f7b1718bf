// A network options library whose dialog "ran" and changed the server list.
extern "C" __attribute__((visibility("default"))) bool showNetworkOptionsDialog() { return true; }
