# Where the lobby hosts and looks for sessions. Every address here stays on this
# machine; to play across a LAN set BindAddress to '' (all interfaces) on the host
# and ScanHost to the host's address (or '255.255.255.255' to ask the whole LAN).
PortNumber = 27815
BindAddress = '127.0.0.1'
ScanHost = '127.0.0.1'
