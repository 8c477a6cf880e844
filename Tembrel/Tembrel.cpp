// Tembrel: audio decoding and streaming. (Filled by its own work.)
