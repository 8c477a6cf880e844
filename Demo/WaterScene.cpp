#include "Demo/WaterScene.h"

WaterScene::WaterScene() = default;
WaterScene::~WaterScene() = default;

void WaterScene::Update() {}
void WaterScene::Render() {}
