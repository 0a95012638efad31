# Libraries of the Win32 layers: WinHTTP and the certificate functions for
# HTTP, the registry (advapi32) for the serial device map, Winsock for the
# connection test, WaitOnAddress (synchronization) for the workers' waits.
target_link_libraries(korvex_platform PUBLIC winhttp crypt32 advapi32 iphlpapi ws2_32 synchronization)
