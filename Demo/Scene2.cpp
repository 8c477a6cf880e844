/*
 * Empty construction, tick and frame for scene 2; every call does nothing.
 */
#include "Demo/Scene2.h"

Scene2::Scene2() = default;
Scene2::~Scene2() = default;

void Scene2::Update() {}
void Scene2::Render() {}
