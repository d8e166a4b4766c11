// The stand link library.
