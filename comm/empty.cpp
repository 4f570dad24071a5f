// Keeps every component library non-empty while its stages are being written.
