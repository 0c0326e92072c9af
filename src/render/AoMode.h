#pragma once
// The ambient-occlusion modes, numbered as the tweak panel lists them ("None", "HBAO", "SAO").
// Kept an int-backed plain enum: the panel edits the mode through an int.
enum AoMode : int { AoNone = 0, AoHbao = 1, AoSao = 2 };
