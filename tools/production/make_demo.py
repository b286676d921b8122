#!/usr/bin/env python3
"""Writes demo.json, the sample production's source: 128 s at 120 BPM in eight 16 s sections.

Run from the repository root:  python3 tools/production/make_demo.py && \
    ./build/quolm-tool build demo.json demo.opr_b
The graphs are written out here because the production has a few hundred operators whose curves
follow the music's beat grid; demo.json stays the file the build reads (and may be edited by hand: the script then refuses to
overwrite it unless given --force; demo.json.generated records what it last wrote).
"""
import argparse
import hashlib
import json
import os
import sys

BEAT = 0.5          # 120 BPM
BAR = 2.0           # 4/4
SECTION = 16.0      # eight bars
LENGTH = 128.0

# First output of each operator type used here (quolm-tool types).
OUTPUTS = {
    "Time": "FloatOut", "Var": "FloatOut", "Sin": "FloatOut", "Add": "FloatOut", "Mul": "FloatOut",
    "Sub": "FloatOut", "Clamp": "FloatOut", "Abs": "FloatOut", "Mod": "FloatOut", "Rand": "FloatOut",
    "HSV2RGB": "Red", "RGBALerp": "Red", "CameraShake": "PosX",
    "Image": "ImageOut", "SlotIn": "ImageOut", "SlotOut": "ImageOut", "FXAA": "ImageOut",
    "ToneMapping": "ImageOut", "SSAO": "ImageOut", "Bloom": "ImageOut", "RadialBlur": "ImageOut",
    "Invert": "ImageOut", "Grain": "ImageOut", "Feedback": "ImageOut", "Engraver": "ImageOut",
    "DOF": "ImageOut", "ImageShader": "ImageOut", "MaskImage": "ImageOut", "Blend": "ImageOut",
    "Sprite": "ImageOut", "ImageEval": "SceneOut", "ImageGroup": "OutImage", "Fog": "OutImage",
    "ImageCamera": "OutImage", "ImageTargetCam": "OutScene", "ImageCameraBlend": "OutScene",
    "TimeOffset": "OutImage", "SSR": "OutImage", "Forward": "ImageOut", "PixelSorting": "ImageOut",
    "ColorCorrection": "ImageOut", "CCSplitToning": "ImageOut", "CCColor": "ImageOut",
    "CCHSL": "ImageOut", "CCTone": "ImageOut", "MotionBlur": "ImageOut", "Radial": "ImageOut",
    "Gradient": "ImageOut", "XEDDepth": "ImageOut", "AXEDDepth": "ImageOut",
    "LightPass": "ImageOut", "DirLight": "OutScene", "PointLight": "OutScene",
    "SpotLight": "OutScene", "Transparency": "ImageOut", "SphereEmitter": "SceneOut",
    "BoxEmitter": "SceneOut", "SPH": "SceneOut", "ParticleSystem": "SceneOut",
    "CurlNoise": "SceneOut", "ParticleRender": "SceneOut", "SmokeRender": "SceneOut",
    "ParticleMeshRender": "SceneOut", "Cube": "OutScene", "Cone": "OutScene", "Quad": "OutScene",
    "Cylinder": "OutScene", "Sphere": "OutScene", "Dome": "OutScene", "Prism": "OutScene",
    "Texture": "TexOut", "LWO": "SceneOut", "Mesh": "SceneOut", "DestructMesh": "SceneOut", "PointGrid": "SceneOut",
    "GaussBlur": "ImageOut",
    "RepeatInst": "OutScene", "ReplicateInst": "OutScene", "Camera": "OutScene",
    "TargetCamera": "OutScene", "Group": "OutScene", "Transform": "OutScene", "Repeat": "OutScene",
    "Replicate": "OutScene", "Material": "SceneOut", "RayMarching": "SceneOut", "Eval": "SceneOut",
    "Decal": "SceneOut", "FSDecal": "SceneOut", "Attractor": "SceneOut", "Collider": "SceneOut",
    "Cloth": "SceneOut", "ClothMesh": "SceneOut", "Octree": "SceneOut", "Generator": "SceneOut",
    "FluidSurface": "ImageOut", "Graph": "Output", "Input": "Input",
}


def music_hits():
    """The soundtrack's marked moments (crashes, fills, the end hit) from data/music/beats.json."""
    try:
        with open("data/music/beats.json") as f:
            return [(h["time"], h["what"]) for h in json.load(f).get("hits", [])]
    except (OSError, ValueError, KeyError):
        return [(24.0, "bass enters"), (32.0, "crash"), (64.0, "crash"), (76.0, "snare roll"),
                (80.0, "crash"), (96.0, "crash"), (126.0, "end hit"), (126.0, "crash")]


HITS = music_hits()
CRASHES = sorted({t for t, what in HITS if what == "crash"})


def curve(keys, before=1, after=1):
    """keys: (time, value) or (time, value, shape); shapes linear, bezier, hermite, step."""
    out = []
    for k in keys:
        key = {"time": float(k[0]), "value": float(k[1])}
        if len(k) > 2:
            key["shape"] = k[2]
        out.append(key)
    return {"value": float(keys[0][1]), "before": before, "after": after, "keys": out}


def pulses(times, peak, rest=0.0, attack=0.02, decay=0.35):
    """A sharp rise at each time and a hermite fall: flashes and kicks on beats."""
    keys = []
    last = None
    for t in sorted(times):
        if last is not None and t - attack <= last:
            continue
        keys.append((t - attack, rest, "linear"))
        keys.append((t, peak, "hermite"))
        keys.append((t + decay, rest, "linear"))
        last = t + decay
    return curve(keys)


class Graph:
    def __init__(self, gid, name):
        self.gid, self.name = gid, name
        self.ops, self.links = [], []
        self.next_id = 2
        self.types = {0: "Output", 1: "Input"}

    def op(self, type_, name=None, values=None, **kw):
        oid = self.next_id
        self.next_id += 1
        vals = dict(values or {})
        vals.update(kw)
        entry = {"id": oid, "type": type_, "name": name or type_.lower(),
                 "pos": [float((oid % 8) * 160), float((oid // 8) * 80)]}
        if vals:
            entry["values"] = vals
        self.ops.append(entry)
        self.types[oid] = type_
        return oid

    def link(self, source, target, input_, output=None, order=None):
        out = output or OUTPUTS[self.types[source]]
        c = {"source": source, "output": out, "target": target, "input": input_}
        if order is not None:
            c["order"] = order
        self.links.append(c)

    def chain(self, *steps):
        """steps: (op id, input name) pairs from the leaf up; each feeds the next one's input."""
        for (src, _), (dst, inp) in zip(steps, steps[1:]):
            self.link(src, dst, inp)
        return steps[-1][0]

    def group(self, name, children, **kw):
        g = self.op("Group", name, **kw)
        for i, c in enumerate(children):
            self.link(c, g, "InScene", order=i)
        return g

    def output(self, source):
        self.link(source, 0, "In", order=0)

    def json(self):
        return {"id": self.gid, "name": self.name, "operators": self.ops, "connections": self.links}


# ---- helpers for scenes ---------------------------------------------------------------------

def material(g, scene, name, rgb, metal=0.0, rough=0.5, emissive=None, albedo=None, normal=None,
             tile=1.0, ibl=1.0, **kw):
    v = {"Color.R": rgb[0], "Color.G": rgb[1], "Color.B": rgb[2], "Metalness": metal,
         "Roughness": rough, "IBLMul": ibl, "TileU": tile, "TileV": tile}
    if emissive:
        v.update({"Emissive.R": emissive[0], "Emissive.G": emissive[1], "Emissive.B": emissive[2]})
    v.update(kw)
    m = g.op("Material", name, v)
    g.link(scene, m, "sceneIn")
    if albedo:
        t = g.op("Texture", name + " albedo", {"Filepath": "data/textures/" + albedo})
        g.link(t, m, "AlbedoTex")
    if normal:
        t = g.op("Texture", name + " normal", {"Filepath": "data/textures/" + normal})
        g.link(t, m, "NormalTex")
    return m


def place(g, scene, name, pos=(0, 0, 0), rot=(0, 0, 0), scale=(1, 1, 1)):
    v = {}
    for axis, p, r, s in zip("XYZ", pos, rot, scale):
        if p != 0:
            v["Position." + axis] = p
        if r != 0:
            v["Rotation." + axis] = r
        if s != 1:
            v["Scale." + axis] = s
    t = g.op("Transform", name, v)
    g.link(scene, t, "InScene")
    return t


def offset(dist):
    """Camera distance (number or curve) as the target camera's offset along -Z."""
    if isinstance(dist, dict):
        d = json.loads(json.dumps(dist))
        d["value"] = -abs(d["value"])
        for k in d["keys"]:
            k["value"] = -abs(k["value"])
        return d
    return -abs(dist)


def target_camera(g, scene, name, target=(0, 0, 0), dist=8.0, yaw=0.0, pitch=15.0, fov=45.0, **kw):
    v = {"Position.X": target[0], "Position.Y": target[1], "Position.Z": target[2],
         "CamOffset.Z": offset(dist), "Yaw": yaw, "Pitch": pitch,
         "FOV": fov, "zNear": 0.1, "zFar": 200.0}
    v.update(kw)
    c = g.op("TargetCamera", name, v)
    if scene is not None:
        g.link(scene, c, "InScene")
    return c


def image_target_camera(g, name, target=(0, 0, 0), dist=8.0, yaw=0.0, pitch=15.0, fov=45.0, **kw):
    v = {"Position.X": target[0], "Position.Y": target[1], "Position.Z": target[2],
         "CamOffset.Z": offset(dist), "Yaw": yaw, "Pitch": pitch,
         "FOV": fov, "zNear": 0.1, "zFar": 200.0}
    v.update(kw)
    return g.op("ImageTargetCam", name, v)


def sun(g, scene, direction, rgb=(1.0, 0.95, 0.88), brightness=2.5, shadows=1):
    d = g.op("DirLight", "sun", {"Direction.X": direction[0], "Direction.Y": direction[1],
                                 "Direction.Z": direction[2], "Color.R": rgb[0], "Color.G": rgb[1],
                                 "Color.B": rgb[2], "Brightness": brightness, "Cast Shadows": shadows})
    g.link(scene, d, "InScene")
    return d


def night_sky(g, light_pass, section):
    """The section's night environment cube (tools/production/make_night_skies.py) for the light
    pass's image lighting, in place of the daytime "OutputCube.dds"."""
    cube = g.op("Texture", "night sky", {"Filepath": f"data/textures/night_{section}.dds"})
    g.link(cube, light_pass, "EnvMap")
    return cube


def tone(g, image, exposure=1.0, sharpen=0.0):
    t = g.op("ToneMapping", "tone", {"Exposure": exposure, "Sharpen": sharpen})
    g.link(image, t, "ImageIn")
    return t


def post(g, type_, image, name=None, input_="ImageIn", **values):
    p = g.op(type_, name, values)
    g.link(image, p, input_)
    return p


def beats_in(start, end, every=1.0):
    """Beat times in [start, end), every `every` beats."""
    out = []
    t = start
    while t < end - 1e-6:
        out.append(round(t, 4))
        t += every * BEAT
    return out


# ---- sections --------------------------------------------------------------------------------

def intro(gid):
    """0-16 s: image operators only. A kaleidoscope of plasma opening out of the dark with the pads'
    swell, cut into filaments by a mask of itself, glows drifting over it."""
    g = Graph(gid, "intro")
    clock = g.op("Time", "clock")
    sky = g.op("Gradient", "night sky", {"Color 1 R": 0.004, "Color 1 G": 0.006, "Color 1 B": 0.03,
                                         "Color 2 R": 0.07, "Color 2 G": 0.02, "Color 2 B": 0.10})
    plasma = g.op("ImageShader", "plasma", {"Filepath": "data/shaders/imageShaders/plasma.hlsl",
                                            "Param1.X": 1.7, "Param1.Y": 0.45,
                                            "Param2.X": 0.0, "Param2.Y": 0.35, "Param2.Z": 0.7})
    plasma_slot = g.op("SlotIn", "plasma slot", {"ID": 1, "Clear.A": 1})
    g.link(plasma, plasma_slot, "ImageIn")
    kaleido = g.op("ImageShader", "kaleidoscope", {"Filepath": "data/shaders/imageShaders/kaleidoscope.hlsl",
                                                   "Param1.X": 2.0, "Param1.Y": 0.08,
                                                   "Param1.Z": curve([(0, 1.2), (16, 0.6, "hermite")]),
                                                   "Param2.X": 1.0})
    g.link(plasma_slot, kaleido, "ImageIn")
    kaleido_img = g.op("Image", "kaleidoscope target", {"Clear.A": 0})
    g.link(kaleido, kaleido_img, "ImageIn")
    # The plasma's brightness lets the pattern through in soft filaments over the sky.
    plasma_again = g.op("SlotOut", "plasma again", {"ID": 1})
    filaments = g.op("Blend", "filaments", {"Color": 0, "Alpha": 3})
    g.link(sky, filaments, "ImageA")
    g.link(kaleido_img, filaments, "ImageB")
    g.link(plasma_again, filaments, "ImageMask")
    filament_img = g.op("Image", "filament target", {"Clear.A": 1})
    g.link(filaments, filament_img, "ImageIn")
    # An iris opens on the pads' swell, its edge a soft falloff rather than a cut.
    radius = curve([(0, 0.0), (2, 0.05), (12, 1.3, "hermite"), (16, 1.6)])
    opening = g.op("Radial", "iris", {
        "Color 1 R": 1, "Color 1 G": 1, "Color 1 B": 1, "Color 1 A": 1,
        "Color 2 R": 0, "Color 2 G": 0, "Color 2 B": 0, "Color 2 A": 1,
        "Radius Inner": radius, "Radius Outer": curve([(0, 0.1), (2, 0.3), (12, 1.7, "hermite"), (16, 2.0)])})
    opening_img = g.op("Image", "iris target", {"Clear.A": 1})
    g.link(opening, opening_img, "ImageIn")
    dark = g.op("Gradient", "dark", {"Color 1 R": 0.0, "Color 1 G": 0.0, "Color 1 B": 0.0,
                                     "Color 2 R": 0.02, "Color 2 G": 0.005, "Color 2 B": 0.03})
    img = g.op("Blend", "pattern in the iris", {"Color": 0, "Alpha": 3})
    g.link(dark, img, "ImageA")
    g.link(filament_img, img, "ImageB")
    g.link(opening_img, img, "ImageMask")
    glow = g.op("Texture", "glow", {"Filepath": "data/textures/sprite_glow.png"})
    for i, (x, y, f, c) in enumerate([(-0.55, -0.45, 0.21, (3.0, 1.6, 0.7)), (0.5, 0.4, 0.17, (0.8, 1.6, 3.0)),
                                      (0.05, 0.65, 0.27, (2.2, 0.8, 3.0)), (-0.2, 0.1, 0.13, (1.5, 1.5, 1.5))]):
        sway = g.op("Sin", f"drift {i}", {"Frequency": f, "Amplitude": 0.3, "Phase": i * 2.1, "Offset": x})
        g.link(clock, sway, "Value")
        s = g.op("Sprite", f"glow {i}", {"Position.Y": y, "Color.R": c[0], "Color.G": c[1], "Color.B": c[2],
                                         "Color.A": curve([(0, 0.0), (2 + 2 * i, 0.0), (6 + 2 * i, 0.8, "hermite")]),
                                         "Scale.X": 1.3 + i * 0.3, "Scale.Y": 1.3 + i * 0.3})
        g.link(img, s, "ImageIn")
        g.link(glow, s, "Texture")
        g.link(sway, s, "Position.X")
        img = s
    # The turning pattern leaves trails; rays stream out from the centre as the iris opens.
    img = post(g, "Feedback", img, "trails", Influence=0.72, Intensity=0.28)
    img = post(g, "RadialBlur", img, "rays", Radius=35, Intensity=curve([(0, 0.0), (6, 0.0), (14, 0.45, "hermite")]))
    img = post(g, "Bloom", img, "bloom", ExtractThreshold=0.9, RadiusX=10, RadiusY=10,
               Intensity=curve([(0, 0.2), (15.5, 1.2, "hermite")]))
    out = tone(g, img, exposure=curve([(0, 0.4), (14, 1.0, "hermite")]))
    out = post(g, "FXAA", out, "fxaa")
    out = post(g, "Grain", out, "grain", Strength=6)
    g.output(out)
    return g


def rise(gid):
    """16-32 s: daylight. An avenue of pillars, a turning ring of gold spheres round a cone,
    instanced rocks scattered about, a sun with cascaded shadows; one camera flies down the
    avenue and blends into an orbit when the bass enters at 24."""
    g = Graph(gid, "rise")
    kicks = beats_in(16, 32, 1)
    floor = g.op("Cube", "floor", {"Size.X": 60, "Size.Y": 0.2, "Size.Z": 60, "CastShadows": 0})
    floor = material(g, floor, "stone", (0.6, 0.58, 0.55), rough=0.85, tile=12,
                     albedo="stone_albedo.png", normal="stone_normal.png")
    floor = place(g, floor, "floor place", pos=(0, -0.1, 0))
    pillar = g.op("Cube", "pillar", {"Size.X": 0.8, "Size.Y": 3.0, "Size.Z": 0.8})
    pillar = material(g, pillar, "panel", (0.75, 0.75, 0.78), metal=0.2, rough=0.4,
                      albedo="panel_albedo.png", normal="panel_normal.png")
    row = g.op("Repeat", "pillar row", {"Count": 8, "Position.Z": 3.5})
    g.link(pillar, row, "InScene")
    row_l = place(g, row, "left row", pos=(-3.2, 1.5, -14))
    row_r = place(g, row, "right row", pos=(3.2, 1.5, -14))
    ball = g.op("Sphere", "ball", {"Details": 24})
    ball = material(g, ball, "gold", (0.95, 0.64, 0.32), metal=1.0, rough=0.3)
    ring = g.op("Repeat", "ring", {"Count": 8, "Rotation.Y": 45.0})
    g.link(place(g, ball, "ball out", pos=(2.0, 0.5, 0), scale=(0.6, 0.6, 0.6)), ring, "InScene")
    ring = place(g, ring, "ring turn", pos=(0, 0, 4), rot=(0, curve([(16, 0), (32, 240)]), 0))
    cone = g.op("Cone", "cone")
    cone = material(g, cone, "red paint", (0.75, 0.12, 0.08), rough=0.45)
    cone = place(g, cone, "cone place", pos=(0, 1.0, 4), scale=(1.2, 2.0, 1.2))
    rocks = g.op("ReplicateInst", "rocks", {"Filepath": "data/meshes/rock.obj", "Count": 60, "Radius": 16,
                                            "Mode": 0, "Seed": 3, "SizeRandom": 0.6, "RotateRandom.X": 180,
                                            "RotateRandom.Y": 180, "RotateRandom.Z": 180})
    rocks = material(g, rocks, "rock", (0.5, 0.46, 0.42), rough=0.9, albedo="stone_albedo.png")
    rocks = place(g, rocks, "rock field", pos=(0, 0.0, 0), scale=(1, 0.35, 1))
    shard = g.op("Prism", "shard")
    shard = material(g, shard, "metal", (0.85, 0.85, 0.9), metal=1.0, rough=0.25,
                     albedo="metal_albedo.png", normal="metal_normal.png")
    shards = g.op("Replicate", "shards", {"Count": 24, "Radius": 2.5, "Mode": 0, "Seed": 7,
                                          "SizeRandom": 0.5, "RotateRandom.X": 180, "RotateRandom.Y": 180,
                                          "RotateRandom.Z": 180})
    g.link(place(g, shard, "shard size", scale=(0.35, 0.35, 0.35)), shards, "InScene")
    shards = place(g, shards, "shard float", pos=(0, curve([(16, 3.5), (32, 4.5)]), 4),
                   rot=(0, curve([(16, 0), (32, -120)]), 0))
    grass = g.op("PointGrid", "grass", {"Shader": "data/shaders/pointgrid_grass.hlsl", "Size.X": 55, "Size.Y": 250,
                                        "Offset.X": 0.12, "Offset.Y": 0.12, "Param1.X": 0.55, "Param1.Y": 1.2,
                                        "Param1.Z": 1.4, "Param1.W": 0})
    grass = material(g, grass, "grass", (0.2, 0.15, 0.09), rough=0.75)
    grass_l = place(g, grass, "left bed", pos=(-6.9, 0, -1))
    grass_r = place(g, grass, "right bed", pos=(6.9, 0, -1))
    world = g.group("world", [floor, row_l, row_r, ring, cone, rocks, shards, grass_l, grass_r])
    lit = sun(g, world, (0.55, -0.65, 0.5), brightness=1.6)
    lp = g.op("LightPass", "light")
    g.link(lit, lp, "SceneIn")
    fly = image_target_camera(g, "down the avenue", target=(0, 1.2, curve([(16, -16), (26, 0), (32, 4)])),
                              dist=6, yaw=curve([(16, 0), (32, 20)]), pitch=curve([(16, 6), (32, 12)]))
    orbit = image_target_camera(g, "orbit", target=(0, 1.0, 4), dist=curve([(16, 12), (32, 8)]),
                                yaw=curve([(16, 120), (32, 210)]), pitch=curve([(16, 30), (32, 16)]))
    blend = g.op("ImageCameraBlend", "fly into orbit", {"Blend Factor": curve(
        [(16, 0, "step"), (24, 1, "step"), (30, 0, "step")])})
    g.link(fly, blend, "Camera 1")
    g.link(orbit, blend, "Camera 2")
    g.link(lp, blend, "ImageMain")
    img = post(g, "SSAO", blend, "ambient occlusion", Radius=0.35, FadeStart=0.5, FadeEnd=12, Power=1.4)
    img = post(g, "Fog", img, "haze", MaxDistance=400, **{"FogColor.R": 0.9, "FogColor.G": 1.1, "FogColor.B": 1.5})
    img = post(g, "Bloom", img, "bloom", ExtractThreshold=0.9, RadiusX=10, RadiusY=10,
               Intensity=pulses(kicks, 1.0, 0.3))
    img = tone(g, img, curve([(16, 0.55), (24, 0.7)]))
    img = post(g, "CCSplitToning", img, "warm light, cool shade", **{"Hi R": 1.06, "Hi G": 1.0, "Hi B": 0.88,
               "Hi Influence": 1.0, "Balance": 0.45, "Lo R": 0.0, "Lo G": 0.02, "Lo B": 0.06, "Lo Influence": 1.0})
    img = post(g, "FXAA", img, "fxaa")
    g.output(img)
    return g


def groove(gid):
    """32-48 s: night. Coloured point lights and a searchlight through fog, smoke rising from a
    glowing sigil, ray-marched orbs circling."""
    g = Graph(gid, "groove")
    kicks = beats_in(32, 48, 1)
    floor = g.op("Cube", "floor", {"Size.X": 160, "Size.Y": 0.2, "Size.Z": 160, "CastShadows": 0})
    floor = material(g, floor, "wet stone", (0.35, 0.35, 0.38), rough=0.3, tile=40,
                     albedo="stone_albedo.png", normal="stone_normal.png")
    floor = place(g, floor, "floor place", pos=(0, -0.1, 0))
    rm = g.op("RayMarching", "orbs", {"Filepath": "data/shaders/raymarch_spheres.hlsl",
                                      "Param1.X": 0, "Param1.Y": 1.3, "Param1.Z": 0, "Param1.W": 0.45,
                                      "Param2.X": 2.2, "Param2.Y": 0.8, "Param2.Z": -0.1})
    rm = material(g, rm, "orb", (0.9, 0.9, 0.95), metal=0.9, rough=0.15)
    # Pillars either side, instanced.
    pillar = g.op("Cube", "pillar", {"Size.X": 0.7, "Size.Y": 4.0, "Size.Z": 0.7})
    pillar = material(g, pillar, "panel", (0.5, 0.5, 0.55), metal=0.3, rough=0.5,
                      albedo="panel_albedo.png", normal="panel_normal.png")
    pillars = g.op("Repeat", "pillars", {"Count": 6, "Position.Z": 4.0})
    g.link(pillar, pillars, "InScene")
    left = place(g, pillars, "left pillars", pos=(-5, 2.0, -10))
    right = place(g, pillars, "right pillars", pos=(5, 2.0, -10))
    # The sigil glows on the floor with the kick.
    sigil_tex = g.op("Texture", "sigil", {"Filepath": "data/textures/decal_sigil.png"})
    sigil = g.op("Decal", "sigil", {"EmissiveColor.R": 1.0, "EmissiveColor.G": 0.35, "EmissiveColor.B": 0.9,
                                    "Brightness": pulses(kicks, 4.0, 1.2, decay=0.4)})
    g.link(sigil_tex, sigil, "ImageIn")
    sigil = place(g, sigil, "sigil place", pos=(0, 0, 0), rot=(90, 0, 0), scale=(4.5, 4.5, 1.0))
    # Smoke rising out of the sigil.
    smoke_tex = g.op("Texture", "smoke sprite", {"Filepath": "data/textures/sprite_smoke.png"})
    em = g.op("BoxEmitter", "smoke source", {"SizeX": 2.5, "SizeY": 0.2, "SizeZ": 2.5, "MaxLifetime": 4,
                                             "Speed": 0.3, "SpawnRate": 500})
    noise = g.op("CurlNoise", "curl", {"Turbulence": 0.3, "NoiseScale": 1.0, "Scale": 0.5})
    smoke = g.op("SmokeRender", "smoke", {"Color.R": 0.7, "Color.G": 0.65, "Color.B": 0.8, "Color.A": 0.18,
                                          "ParticleSize": 0.35})
    g.link(smoke_tex, smoke, "Texture")
    ps = g.op("ParticleSystem", "smoke system", {"Gravity.X": 0, "Gravity.Y": 0.35, "PlaneHeight": -1})
    g.link(em, ps, "Emitter")
    g.link(noise, ps, "Affector")
    g.link(smoke, ps, "Renderer")
    ps = place(g, ps, "smoke place", pos=(0, 0.3, 0))
    world = g.group("world", [floor, rm, left, right, sigil, ps])
    pl1 = g.op("PointLight", "magenta", {"Position.X": -2.5, "Position.Y": 1.5, "Position.Z": 1,
                                         "Color.R": 1.0, "Color.G": 0.2, "Color.B": 0.7, "Radius": 9,
                                         "Brightness": pulses(kicks, 5, 1.5),
                                         "ScattMultiplier": 1.2, "ScattDensity": 0.03})
    g.link(world, pl1, "SceneIn")
    pl2 = g.op("PointLight", "cyan", {"Position.X": 2.5, "Position.Y": 1.2, "Position.Z": -1.5,
                                      "Color.R": 0.2, "Color.G": 0.7, "Color.B": 1.0, "Radius": 9,
                                      "Brightness": pulses(beats_in(32.5, 48, 2), 5, 1.5),
                                      "ScattMultiplier": 1.2, "ScattDensity": 0.03})
    g.link(pl1, pl2, "SceneIn")
    spot = g.op("SpotLight", "searchlight", {"Position.X": 0, "Position.Y": 7, "Position.Z": 2,
                                             "Direction.X": curve([(32, -0.5), (40, 0.5, "hermite"), (48, -0.5, "hermite")]),
                                             "Direction.Y": -1, "Direction.Z": -0.2,
                                             "Color.R": 1, "Color.G": 0.85, "Color.B": 0.6, "Angle": 34,
                                             "FarPlane": 16, "Brightness": 160, "Cast Shadows": 1,
                                             "ScattMultiplier": 0.35, "ScattDensity": 0.08, "ScattShadows": 1,
                                             "ScattSteps": 16})
    g.link(pl2, spot, "SceneIn")
    cam = target_camera(g, spot, "dolly", target=(0, 1.2, 0), dist=curve([(32, -11), (48, -6.5)]),
                        yaw=curve([(32, 25), (48, -35)]), pitch=curve([(32, 18), (48, 8)]))
    lp = g.op("LightPass", "light")
    g.link(cam, lp, "SceneIn")
    night_sky(g, lp, "groove")
    fog = post(g, "Fog", lp, "fog", MaxDistance=120, **{"FogColor.R": 0.015, "FogColor.G": 0.012, "FogColor.B": 0.04})
    img = post(g, "Bloom", fog, "bloom", ExtractThreshold=1.0, RadiusX=10, RadiusY=10,
               Intensity=pulses(kicks, 1.2, 0.6))
    img = tone(g, img, 0.9)
    img = post(g, "CCSplitToning", img, "night grade", **{"Hi R": 1.05, "Hi G": 0.92, "Hi B": 1.0,
               "Hi Influence": 0.8, "Balance": 0.4, "Lo R": 0.0, "Lo G": 0.03, "Lo B": 0.05, "Lo Influence": 1.0})
    img = post(g, "FXAA", img, "fxaa")
    img = post(g, "Grain", img, "grain", Strength=5)
    g.output(img)
    return g


def break_(gid):
    """48-64 s: the drums drop out. A crimson cloth falls over a pearl ball and hangs from its
    corners; a rock breaks apart on the bar at 56; the monolith stands behind. Two old street
    lamps pour warm pools of light onto the cobbles under a cold moon. Depth of field and motion
    blur."""
    g = Graph(gid, "break")
    floor = g.op("Cube", "floor", {"Size.X": 40, "Size.Y": 0.2, "Size.Z": 40, "CastShadows": 0})
    floor = material(g, floor, "stone", (0.5, 0.5, 0.52), rough=0.55, tile=10,
                     albedo="stone_albedo.png", normal="stone_normal.png")
    floor = place(g, floor, "floor place", pos=(0, -0.1, 0))
    ball = g.op("Sphere", "ball", {"Details": 32})
    ball = material(g, ball, "ball", (0.3, 0.34, 0.45), metal=0.3, rough=0.12, ibl=0.5)
    ball = place(g, ball, "ball place", pos=(0, 1.0, 0), scale=(2.0, 2.0, 2.0))
    col = g.op("Collider", "ball collider", {"Type": 0, "Position.y": 1.0, "Radius": 1.08})
    cloth = g.op("Cloth", "cloth", {"Plane.Y": 3.0, "Plane W": 3.6, "Plane H": 3.6, "Plane W Divisions": 30,
                                    "Plane H Divisions": 30, "Gravity.Y": -9.8, "Collide With Ground": 1,
                                    "Ground.Y": 0.0, "Steps Per Second": 600,
                                    "Reset": curve([(48, 0, "step"), (48.02, 1, "step"), (48.1, 0, "step")])})
    g.link(col, cloth, "Colliders")
    cloth = material(g, cloth, "cloth", (0.6, 0.06, 0.09), metal=0.0, rough=0.6, albedo="cloth_albedo.png")
    mono = g.op("LWO", "monolith", {"Filepath": "data/meshes/monolith.lwo"})
    mono = material(g, mono, "obsidian", (0.05, 0.05, 0.06), metal=0.6, rough=0.25)
    mono = place(g, mono, "monolith place", pos=(-3.5, 0, 3.0), rot=(0, 20, 0))
    rock = g.op("DestructMesh", "rock", {"Filepath": "data/meshes/rock.obj", "Technique": 0, "Randomness": 0.5,
                                         "Strength": curve([(56, 0), (56.5, 0.5, "hermite"),
                                                            (64, 0.9)])})
    rock = material(g, rock, "rock", (0.45, 0.42, 0.38), rough=0.9, albedo="stone_albedo.png")
    rock = place(g, rock, "rock place", pos=(3.2, 1.4, 1.0), rot=(0, curve([(48, 0), (64, 40)]), 0),
                 scale=(1.7, 1.7, 1.7))
    # Street lamps: iron poles, glowing bulbs, and the warm light they throw.
    lamps = []
    for k, (x, z) in enumerate([(-2.6, -1.4), (2.4, 3.4)]):
        pole = g.op("Cylinder", f"lamp pole {k}")
        pole = material(g, pole, f"iron {k}", (0.04, 0.04, 0.045), metal=0.8, rough=0.4)
        pole = place(g, pole, f"pole place {k}", pos=(x, 1.6, z), scale=(0.07, 3.2, 0.07))
        bulb = g.op("Sphere", f"bulb {k}", {"Details": 16})
        bulb = material(g, bulb, f"bulb glow {k}", (0.1, 0.1, 0.1), rough=0.5, emissive=(1.0, 0.62, 0.28),
                        EmissiveBrightness=6)
        bulb = place(g, bulb, f"bulb place {k}", pos=(x, 3.3, z), scale=(0.28, 0.28, 0.28))
        lamps += [pole, bulb]
    world = g.group("world", [floor, ball, cloth, mono, rock] + lamps)
    lit = sun(g, world, (-0.6, -0.35, 0.45), rgb=(0.62, 0.72, 1.0), brightness=0.9)
    for k, (x, z) in enumerate([(-2.6, -1.4), (2.4, 3.4)]):
        lamp = g.op("PointLight", f"lamp light {k}", {"Position.X": x, "Position.Y": 3.0, "Position.Z": z,
                                                      "Color.R": 1.0, "Color.G": 0.62, "Color.B": 0.3,
                                                      "Radius": 7, "Brightness": 14,
                                                      "ScattMultiplier": 0.12, "ScattDensity": 0.03})
        g.link(lit, lamp, "SceneIn")
        lit = lamp
    cam = target_camera(g, lit, "slow orbit", target=(0.3, 1.0, 0.6), dist=curve([(48, -9), (64, -7)]),
                        yaw=curve([(48, -10), (64, 50)]), pitch=curve([(48, 30), (64, 22)]))
    lp = g.op("LightPass", "light")
    g.link(cam, lp, "SceneIn")
    night_sky(g, lp, "drive")
    img = post(g, "Fog", lp, "mist", MaxDistance=45, **{"FogColor.R": 0.03, "FogColor.G": 0.045, "FogColor.B": 0.1})
    img = post(g, "Bloom", img, "bloom", ExtractThreshold=1.0, RadiusX=10, RadiusY=10, Intensity=0.9)
    img = tone(g, img, 0.85)
    img = post(g, "CCTone", img, "contrast", Contrast=0.25, Blacks=-0.5)
    img = post(g, "FXAA", img, "fxaa")
    img = post(g, "MotionBlur", img, "motion blur", Strength=6, Alpha=1)
    img = post(g, "DOF", img, "focus", FocalLength=0.45, FocalPlane=curve([(48, 9), (64, 7)]), Apreture=0.04)
    g.output(img)
    return g


def drive(gid):
    """64-80 s: the fluid in a glass case over a mirror floor."""
    g = Graph(gid, "drive")
    kicks = beats_in(64, 80, 1)
    floor = g.op("Cube", "mirror", {"Size.X": 40, "Size.Y": 0.2, "Size.Z": 40, "CastShadows": 0})
    floor = material(g, floor, "mirror", (0.04, 0.04, 0.05), metal=1.0, rough=0.05)
    floor = place(g, floor, "floor place", pos=(0, -0.1, 0))
    sph = g.op("SPH", "fluid", {"ParticleSize": 0.02, "Emissive.R": 0.05, "Emissive.G": 0.25, "Emissive.B": 0.8})
    sph = material(g, sph, "water", (0.15, 0.45, 0.9), rough=0.2)
    sph = place(g, sph, "fluid place", pos=(-1.28, 0.05, -1.28), scale=(2, 2, 2))
    tube = g.op("Cylinder", "neon tube")
    tube = material(g, tube, "neon", (0.1, 0.1, 0.1), metal=0.0, rough=0.5,
                    emissive=(0.2, 0.6, 1.0),
                    EmissiveBrightness=pulses(beats_in(64, 76, 1) + beats_in(76, 80, 0.25), 3, 0.8, decay=0.12))
    tube = place(g, tube, "tube place", pos=(2.0, 1.0, 0), scale=(0.04, 2.0, 0.04))
    posts = g.op("Repeat", "posts", {"Count": 10, "Rotation.Y": 36})
    g.link(tube, posts, "InScene")
    # A taller, dimmer ring further out fills the night above the case with lines of light.
    far_tube = g.op("Cylinder", "far tube")
    far_tube = material(g, far_tube, "far neon", (0.05, 0.05, 0.05), rough=0.5, emissive=(0.8, 0.25, 1.0),
                        EmissiveBrightness=pulses(beats_in(64.5, 80, 2), 2.2, 0.7, decay=0.3))
    far_tube = place(g, far_tube, "far tube place", pos=(6.5, 2.5, 0), scale=(0.09, 5.0, 0.09))
    far_posts = g.op("Repeat", "far posts", {"Count": 16, "Rotation.Y": 22.5})
    g.link(far_tube, far_posts, "InScene")
    # A light table under the case: the liquid refracts and tints it.
    table = g.op("Cube", "light table", {"Size.X": 2.7, "Size.Y": 0.04, "Size.Z": 2.7, "CastShadows": 0})
    table = material(g, table, "light table", (0.3, 0.3, 0.32), rough=0.6, emissive=(0.3, 0.38, 0.5),
                     albedo="panel_albedo.png", EmissiveBrightness=pulses(kicks, 1.4, 0.7, decay=0.3))
    table = place(g, table, "table place", pos=(0, 0.02, 0))
    world = g.group("world", [floor, table, posts, far_posts])
    lit = sun(g, world, (0.3, -0.8, 0.5), brightness=1.5)
    view = dict(target=(0, 0.5, 0), dist=curve([(64, -5.5), (80, -4.0)]),
                yaw=curve([(64, -40), (80, 40)]), pitch=curve([(64, 26), (80, 15)]))
    cam = target_camera(g, lit, "orbit", **view)
    lp = g.op("LightPass", "light")
    g.link(cam, lp, "SceneIn")
    night_sky(g, lp, "drive")
    img = post(g, "SSR", lp, "reflections", input_="InImage", MaxSteps=80, Stride=2, BlurRadius=4)
    # The fluid drawn as a liquid surface over the lit, reflected set.
    fluid_cam = target_camera(g, sph, "fluid view", **view)
    liquid = g.op("FluidSurface", "liquid", {"Radius": 0.04, "Smoothing": 0.1, "Absorption.R": 2.2, "Absorption.G": 0.7,
                                             "Absorption.B": 0.25, "Color.R": 0.08, "Color.G": 0.45,
                                             "Color.B": 1.0})
    g.link(img, liquid, "ImageIn")
    g.link(fluid_cam, liquid, "SceneIn")
    img = liquid
    glass = g.op("Cube", "glass case", {"Size.X": 2.7, "Size.Y": 1.5, "Size.Z": 2.7, "CastShadows": 0})
    # A thick water-glass slab: Specular is its F0 (index 1.33), Metalness its thickness in metres.
    glass = material(g, glass, "glass", (0.85, 0.95, 1.0), metal=2.7, rough=0.05,
                     **{"Color.A": 1.0, "Specular.R": 0.02, "Specular.G": 0.02, "Specular.B": 0.02})
    glass = place(g, glass, "glass place", pos=(0, 0.75, 0))
    glass_cam = target_camera(g, glass, "glass view", **view)
    tr = g.op("Transparency", "glass", {"Shader": "data/shaders/glass.hlsl"})
    g.link(img, tr, "ImageIn")
    g.link(glass_cam, tr, "SceneIn")
    img = post(g, "Bloom", tr, "bloom", ExtractThreshold=1.0, RadiusX=10, RadiusY=10, Intensity=pulses(kicks, 1.0, 0.4))
    img = tone(g, img, 0.8)
    img = post(g, "FXAA", img, "fxaa")
    g.output(img)
    return g


def drive2(gid):
    """80-96 s: an octree's points and a generator's cloud round a pulsing light, engraved by the
    depth recording of a sphere passing in front of a wall, colour-graded; pixel sorting takes the
    picture over towards the climax."""
    g = Graph(gid, "drive2")
    kicks = beats_in(80, 96, 1)
    pr = g.op("ParticleRender", "octree points", {"Color.R": 1.0, "Color.G": 0.5, "Color.B": 0.2, "Size": 0.045})
    octree = g.op("Octree", "octree", {"Level": 6, "Seed": curve([(80, 4, "step"), (88, 5, "step"), (92, 6, "step")]),
                                       "GenType": 1})
    g.link(pr, octree, "Renderer")
    octree = place(g, octree, "octree size", scale=(0.08, 0.08, 0.08), rot=(0, curve([(80, 0), (96, 120)]), 0))
    pr2 = g.op("ParticleRender", "cloud points", {"Color.R": 0.3, "Color.G": 0.6, "Color.B": 1.0, "Size": 0.06})
    gen = g.op("Generator", "cloud", {"Seed": 9, "Sigma": 3.5, "NumParticles": 4096,
                                      "ShaderPath": "data/shaders/generator_swirl.hlsl"})
    g.link(pr2, gen, "Renderer")
    gen = place(g, gen, "cloud turn", rot=(curve([(80, 0), (96, 40)]), curve([(80, 0), (96, -90)]), 0))
    world = g.group("world", [octree, gen])
    pl = g.op("PointLight", "core", {"Color.R": 1, "Color.G": 0.8, "Color.B": 0.6, "Radius": 12,
                                     "Brightness": pulses(kicks, 10, 3)})
    g.link(world, pl, "SceneIn")
    lit = sun(g, pl, (0.3, -0.8, 0.5), brightness=2.0, shadows=0)
    cam = target_camera(g, lit, "orbit", target=(0, 0, 0), dist=curve([(80, 10), (96, 6)]),
                        yaw=curve([(80, 0), (96, 100)]), pitch=curve([(80, 25), (96, 5)]))
    lp = g.op("LightPass", "light")
    g.link(cam, lp, "SceneIn")
    img = post(g, "RadialBlur", lp, "kick burst", Radius=8, Intensity=pulses(kicks, 0.3, 0.0, decay=0.25))
    img = post(g, "Bloom", img, "bloom", ExtractThreshold=1.0, RadiusX=10, RadiusY=10, Intensity=pulses(kicks, 1.2, 0.5))
    img = tone(g, img, 0.9)
    img = post(g, "FXAA", img, "fxaa")
    scene_img = g.op("Image", "scene target", {"Clear.A": 1})
    g.link(img, scene_img, "ImageIn")
    # The recording, engraved into lines, lies faintly behind the picture.
    depth = g.op("XEDDepth", "recording", {"File": "data/recordings/sphere.xed",
                                           "Frame": curve([(80, 0), (96, 11.99)]),
                                           "NearPlane": 0.5, "FarPlane": 6.0})
    depth_img = g.op("Image", "recording target", {"Clear.A": 1})
    g.link(depth, depth_img, "ImageIn")
    engraved = g.op("Engraver", "engraving", {"Scale": 1.2, "Rotation": 0.6, "Power": 1.0})
    g.link(depth_img, engraved, "ImageIn")
    engraved_img = g.op("Image", "engraving target", {"Clear.A": 1})
    g.link(engraved, engraved_img, "ImageIn")
    dim = post(g, "ColorCorrection", engraved_img, "engraving tint",
               **{"R Mul": 0.12, "G Mul": 0.16, "B Mul": 0.3})
    dim_img = g.op("Image", "tinted engraving", {"Clear.A": 1})
    g.link(dim, dim_img, "ImageIn")
    back = g.op("Blend", "engraved picture", {"Color": 1, "Alpha": 3})
    g.link(dim_img, back, "ImageA")
    g.link(scene_img, back, "ImageB")
    img = post(g, "ColorCorrection", back, "grade", Saturation=1.25,
               **{"R Mul": 1.1, "B Mul": 0.95, "R Pow": 0.95})
    img = post(g, "CCHSL", img, "hue drift", HUE=curve([(80, 0.0), (88, 0.0), (96, -0.08, "hermite")]))
    img = post(g, "Invert", img, "roll flash", Intensity=pulses(beats_in(94, 96, 1), 0.85, 0.0, decay=0.12))
    img = post(g, "PixelSorting", img, "sorting", BlackVal=curve([(80, 1.2), (88, 1.0), (95.5, 0.25, "hermite")]),
               Horizontal=1, Vertical=0)
    g.output(img)
    return g


def climax(gid):
    """96-112 s: everything at once. The knot in a ring of mirrors, cut between two blended cameras
    on the bars, bloom on every kick."""
    g = Graph(gid, "climax")
    kicks = beats_in(96, 112, 1)
    floor = g.op("Cube", "floor", {"Size.X": 60, "Size.Y": 0.2, "Size.Z": 60, "CastShadows": 0})
    floor = material(g, floor, "wet stone", (0.12, 0.12, 0.13), rough=0.25, tile=12,
                     albedo="stone_albedo.png", normal="stone_normal.png")
    floor = place(g, floor, "floor place", pos=(0, -0.1, 0))
    knot = g.op("Mesh", "knot", {"Filepath": "data/meshes/knot.obj"})
    knot = material(g, knot, "chrome", (0.95, 0.8, 0.55), metal=1.0, rough=0.2, emissive=(1.0, 0.3, 0.1),
                    EmissiveBrightness=pulses(kicks, 0.8, 0.0))
    knot = place(g, knot, "knot turn", pos=(0, 2.2, 0),
                 rot=(curve([(96, 0), (112, 360)]), curve([(96, 0), (112, 180)]), 0), scale=(1.6, 1.6, 1.6))
    shard = g.op("Prism", "shard")
    # The shards' glow walks round the colour wheel, a turn every four bars.
    clock = g.op("Time", "clock")
    turns = g.op("Mul", "turns", {"Value 2": 1.0 / 8.0})
    g.link(clock, turns, "Value 1")
    hue = g.op("Mod", "hue", {"Value 2": 1.0})
    g.link(turns, hue, "Value 1")
    glow = g.op("HSV2RGB", "shard colour", {"Saturation": 0.9, "value": 1.0})
    g.link(hue, glow, "Hue")
    shard = material(g, shard, "glow shard", (0.05, 0.05, 0.05), rough=0.4, emissive=(0.3, 0.6, 1.0),
                     EmissiveBrightness=pulses(beats_in(96.25, 112, 1), 1.6, 0.45))
    for ch, out in (("R", "Red"), ("G", "Green"), ("B", "Blue")):
        g.link(glow, shard, "Emissive." + ch, output=out)
    shards = g.op("Replicate", "shard cloud", {"Count": 120, "Radius": 3.6, "Mode": 1, "Seed": 11, "SizeRandom": 0.6,
                                               "RotateRandom.X": 180, "RotateRandom.Y": 180, "RotateRandom.Z": 180})
    g.link(place(g, shard, "shard size", scale=(0.2, 0.45, 0.2)), shards, "InScene")
    shards = place(g, shards, "cloud turn", pos=(0, 2.2, 0), rot=(0, curve([(96, 0), (112, -90)]), 0))
    pillars = g.op("Repeat", "ring", {"Count": 12, "Rotation.Y": 30})
    col = g.op("Cylinder", "column")
    col = material(g, col, "panel", (0.6, 0.6, 0.62), metal=0.4, rough=0.35,
                   albedo="panel_albedo.png", normal="panel_normal.png")
    g.link(place(g, col, "column place", pos=(12, 3, 0), scale=(0.8, 6, 0.8)), pillars, "InScene")
    world = g.group("world", [floor, knot, shards, pillars])
    # Moonlight from behind and a warm light inside the knot that breathes with the bars.
    moon = sun(g, world, (0.5, -0.6, -0.4), rgb=(0.55, 0.65, 1.0), brightness=0.7)
    breath = g.op("Sin", "breath", {"Frequency": 0.25, "Amplitude": 1.0})
    g.link(clock, breath, "Value")
    swell = g.op("Abs", "swell")
    g.link(breath, swell, "Value")
    glow_power = g.op("Clamp", "core power", {"Min": 0.15, "Max": 1.0})
    g.link(swell, glow_power, "Value")
    core_power = g.op("Mul", "core brightness", {"Value 2": 14.0})
    g.link(glow_power, core_power, "Value 1")
    lit = g.op("PointLight", "core", {"Position.Y": 2.2, "Color.R": 1.0, "Color.G": 0.55, "Color.B": 0.25,
                                      "Radius": 14})
    g.link(core_power, lit, "Brightness")
    g.link(moon, lit, "SceneIn")
    cam1 = image_target_camera(g, "near", target=(0, 0, 0), dist=6.5, yaw=curve([(96, 0), (112, 120)]), pitch=8)
    shake = g.op("CameraShake", "shake", {"Intensity": 0.08, "Speed": 3})
    shake_y = g.op("Sub", "shake height", {"Value 2": -2.2})
    g.link(shake, shake_y, "Value 1", output="PosY")
    g.link(shake, cam1, "Position.X", output="PosX")
    g.link(shake_y, cam1, "Position.Y")
    cam2 = image_target_camera(g, "far", target=(0, 2.0, 0), dist=curve([(96, 11), (112, 9)]),
                               yaw=curve([(96, 30), (112, 150)]), pitch=curve([(96, 30), (112, 20)]))
    lp = g.op("LightPass", "light")
    g.link(lit, lp, "SceneIn")
    # Cuts on the bars, then a blended sweep from one camera to the other over the last four.
    blend = g.op("ImageCameraBlend", "cuts", {"Blend Factor": curve(
        [(96, 0, "step"), (100, 1, "step"), (102, 0, "step"), (104, 1, "step"), (106, 0, "step"),
         (108, 0, "linear"), (112, 1, "hermite")])})
    g.link(cam1, blend, "Camera 1")
    g.link(cam2, blend, "Camera 2")
    g.link(lp, blend, "ImageMain")
    night_sky(g, lp, "groove")
    img = post(g, "SSR", blend, "wet floor", input_="InImage", MaxSteps=64, Stride=2, BlurRadius=3)
    img = post(g, "Fog", img, "haze", MaxDistance=90, **{"FogColor.R": 0.02, "FogColor.G": 0.02, "FogColor.B": 0.05})
    img = post(g, "RadialBlur", img, "kick punch", Radius=10, Intensity=pulses(kicks, 0.6, 0.0, decay=0.2))
    img = post(g, "Bloom", img, "bloom", ExtractThreshold=0.8, RadiusX=10, RadiusY=10,
               Intensity=pulses(kicks, 1.6, 0.5))
    img = tone(g, img, 0.9)
    img = post(g, "CCTone", img, "contrast", Contrast=0.3, Blacks=-0.8, Highlights=0.2)
    img = post(g, "FXAA", img, "fxaa")
    g.output(img)
    return g


def outro(gid):
    """112-128 s: sunset on the monolith, the camera pulling away while the picture fades."""
    g = Graph(gid, "outro")
    floor = g.op("Cube", "floor", {"Size.X": 80, "Size.Y": 0.2, "Size.Z": 80, "CastShadows": 0})
    floor = material(g, floor, "stone", (0.45, 0.42, 0.4), rough=0.7, tile=16,
                     albedo="stone_albedo.png", normal="stone_normal.png")
    floor = place(g, floor, "floor place", pos=(0, -0.1, 0))
    mono = g.op("LWO", "monolith", {"Filepath": "data/meshes/monolith.lwo"})
    mono = material(g, mono, "obsidian", (0.04, 0.04, 0.05), metal=0.7, rough=0.2)
    mono = place(g, mono, "monolith place", scale=(1.5, 1.5, 1.5))
    stones = g.op("Cube", "stone")
    stones = material(g, stones, "stone blocks", (0.5, 0.47, 0.44), rough=0.85, albedo="stone_albedo.png")
    circle = g.op("Repeat", "stone circle", {"Count": 12, "Rotation.Y": 30})
    g.link(place(g, stones, "block size", pos=(7, 1.0, 0), scale=(0.6, 2.0, 1.2)), circle, "InScene")
    world = g.group("world", [floor, mono, circle])
    lit = sun(g, world, (0.25, -0.22, 0.9), rgb=(1.0, 0.55, 0.3), brightness=2.2)
    cam = target_camera(g, lit, "pull back", target=(0, 2.0, 0), dist=curve([(112, -7), (128, -20)]),
                        yaw=curve([(112, 170), (128, 200)]), pitch=curve([(112, 6), (128, 18)]))
    lp = g.op("LightPass", "light")
    g.link(cam, lp, "SceneIn")
    img = post(g, "Fog", lp, "dusk", MaxDistance=300, **{"FogColor.R": 1.6, "FogColor.G": 0.7, "FogColor.B": 0.45})
    img = post(g, "Bloom", img, "bloom", ExtractThreshold=1.0, RadiusX=10, RadiusY=10, Intensity=0.7)
    img = tone(g, img, curve([(112, 0.75), (128, 0.5)]))
    img = post(g, "CCSplitToning", img, "dusk grade", **{"Hi R": 1.05, "Hi G": 0.95, "Hi B": 0.85,
               "Hi Influence": 0.8, "Balance": 0.45, "Lo R": 0.04, "Lo G": 0.0, "Lo B": 0.06, "Lo Influence": 1.0})
    img = post(g, "FXAA", img, "fxaa")
    img = post(g, "GaussBlur", img, "soft end", Radius=6, Intensity=curve([(112, 0.0), (122, 0.0), (127, 1.0, "hermite")]))
    img = post(g, "Grain", img, "grain", Strength=4)
    g.output(img)
    return g


def titles(gid):
    """Title card: the logo over the picture from 4 s to 14 s, with the bars' pulse."""
    g = Graph(gid, "title card")
    logo_tex = g.op("Texture", "logo", {"Filepath": "data/textures/logo_quolm.png"})
    s = g.op("Sprite", "logo", {"Scale.X": 1.6, "Scale.Y": 1.6, "Position.Y": 0.0,
                                "Color.A": curve([(4, 0), (6, 1, "bezier"), (12, 1), (14, 0, "bezier")])})
    g.link(1, s, "ImageIn", output="Input")
    g.link(logo_tex, s, "Texture")
    g.output(s)
    return g


def end_card(gid):
    g = Graph(gid, "end card")
    logo_tex = g.op("Texture", "logo", {"Filepath": "data/textures/logo_quolm.png"})
    s = g.op("Sprite", "logo", {"Scale.X": 1.2, "Scale.Y": 1.2,
                                "Color.A": curve([(118, 0), (120, 1, "bezier"), (126, 1), (128, 0, "bezier")])})
    g.link(1, s, "ImageIn", output="Input")
    g.link(logo_tex, s, "Texture")
    g.output(s)
    return g


def master(gid):
    """Over every section: the fades at both ends, a white flash on each crash of the music and a
    softer one on the section starts without one."""
    g = Graph(gid, "master")
    end_hit = max([t for t, what in HITS if what == "end hit"] or [126.0])
    fade = g.op("Var", "fade", {"Value": curve([(0, 0), (3, 1, "hermite"), (end_hit, 1),
                                                (LENGTH - 0.25, 0, "hermite")])})
    soft = [t for t in (16.0, 32.0, 48.0, 64.0, 80.0, 96.0, 112.0) if t not in CRASHES]
    flash_keys = []
    for t in sorted(set(CRASHES) | set(soft)):
        peak = 1.0 if t in CRASHES else 0.45
        flash_keys += [(t - 0.02, 0.0, "linear"), (t, peak, "hermite"), (t + 0.7, 0.0, "hermite")]
    flash = g.op("Var", "flash", {"Value": curve(flash_keys)})
    cc = g.op("ColorCorrection", "fade and flash")
    g.link(1, cc, "ImageIn", output="Input")
    for ch in "RGB":
        g.link(fade, cc, f"{ch} Post Mul")
        g.link(flash, cc, f"{ch} Post Add")
    g.output(cc)
    return g


def build():
    graphs, tracks = [], [[], [], []]
    # Track 0: title cards over everything; track 1: the master grade; track 2: the sections.
    t = titles(2)
    e = end_card(3)
    m = master(1)
    graphs += [m, t, e]
    tracks[0].append({"name": "title", "graph": 2, "start": 4.0, "end": 14.0, "timeType": 0, "upstreamLinkType": 2})
    tracks[0].append({"name": "end card", "graph": 3, "start": 118.0, "end": 128.0, "timeType": 0, "upstreamLinkType": 2})
    tracks[1].append({"name": "master", "graph": 1, "start": 0.0, "end": LENGTH, "timeType": 0, "upstreamLinkType": 2})
    sections = [("intro", intro), ("rise", rise), ("groove", groove), ("break", break_), ("drive", drive),
                ("drive2", drive2), ("climax", climax), ("outro", outro)]
    for k, (name, make) in enumerate(sections):
        gr = make(10 + k)
        graphs.append(gr)
        tracks[2].append({"name": name, "graph": gr.gid, "start": SECTION * k, "end": SECTION * (k + 1),
                          "timeType": 0, "upstreamLinkType": 2})
    return {"music": "data/music/soundtrack.ogg", "graphs": [g.json() for g in graphs], "tracks": tracks}


def record_path(out):
    """The file beside the output that remembers what was last written, to tell a hand edit."""
    return out + ".generated"


def digest(data):
    return hashlib.sha256(data).hexdigest()


def hand_edited(out, fresh):
    """Why writing out would lose edits made by hand, or None when it is safe."""
    if not os.path.exists(out):
        return None
    with open(out, "rb") as f:
        current = f.read()
    if current == fresh:
        return None
    try:
        with open(record_path(out)) as f:
            recorded = f.read().split()
    except OSError:
        return f"{out} differs from what this script writes and {record_path(out)} is missing"
    if recorded and recorded[-1] == digest(current):
        return None
    return f"{out} was edited after this script last wrote it"


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the sample production's source.")
    parser.add_argument("out", nargs="?", default="demo.json")
    parser.add_argument("--force", action="store_true", help="overwrite a demo.json edited by hand")
    args = parser.parse_args(argv)
    fresh = (json.dumps(build(), indent=1) + "\n").encode()
    reason = hand_edited(args.out, fresh)
    if reason and not args.force:
        print(f"make_demo.py: {reason}; nothing written. Keep the edits by porting them into this script, "
              f"or discard them with --force.", file=sys.stderr)
        return 1
    unchanged = os.path.exists(args.out) and open(args.out, "rb").read() == fresh
    # An unchanged file keeps its time, so demo.opr_b built from it does not look out of date.
    if not unchanged:
        with open(args.out, "wb") as f:
            f.write(fresh)
    with open(record_path(args.out), "w") as f:
        f.write(f"# sha256 of {os.path.basename(args.out)} as tools/production/make_demo.py last wrote it\n"
                f"{digest(fresh)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
