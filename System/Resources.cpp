#include "System/Resources.h"

Resources resources;

void Resources::Preload() {}

void Resources::Unload() {}
