// Hands for the gesture script's tests: 21 joints laid out from a small skeleton, in the hand
// model's order, as a camera frame would report them. Plain script (no modules) so that node
// and Qt's JavaScript engine both evaluate it.
"use strict";

// Joint offsets from the wrist in palm sizes, x to the right and y downwards, for an upright
// hand whose index, middle and ring knuckles lie one palm from the wrist.
var knuckles = { index: [-0.3, -0.954], middle: [0, -1], ring: [0.3, -0.954], little: [0.55, -0.8] };

// Curled fingers: each PIP above its knuckle, each tip folded back near the knuckle.
function curledFinger(knuckle) {
    return [knuckle, [knuckle[0], knuckle[1] - 0.35], [knuckle[0], knuckle[1] - 0.1], [knuckle[0], knuckle[1] + 0.2]];
}

function openFinger(knuckle) {
    return [knuckle, [knuckle[0], knuckle[1] - 0.35], [knuckle[0], knuckle[1] - 0.6], [knuckle[0], knuckle[1] - 0.8]];
}

function skeleton(pose, gap) {
    var thumb;
    var fingers;
    if (pose === "up" || pose === "down") {
        thumb = [[-0.35, -0.2], [-0.5, -0.7], [-0.5, -1.1], [-0.5, -1.5]];
        fingers = [knuckles.index, knuckles.middle, knuckles.ring, knuckles.little].map(curledFinger);
    } else if (pose === "lowered") {
        thumb = [[-0.35, -0.2], [-0.5, -0.7], [-0.7, -0.7], [-0.9, -0.7]];
        fingers = [knuckles.index, knuckles.middle, knuckles.ring, knuckles.little].map(curledFinger);
    } else if (pose === "pinch") {
        // The index tip meets the thumb tip `gap` palms to its right.
        thumb = [[-0.35, -0.2], [-0.5, -0.6], [-0.5, -0.9], [-0.5, -1.2]];
        var index = [knuckles.index, [-0.35, -1.25], [-0.4, -1.3], [-0.5 + gap, -1.2]];
        fingers = [index].concat([knuckles.middle, knuckles.ring, knuckles.little].map(curledFinger));
    } else {
        // open: fingers straight up, thumb out to the side
        thumb = [[-0.35, -0.2], [-0.6, -0.45], [-0.8, -0.55], [-1.0, -0.6]];
        fingers = [knuckles.index, knuckles.middle, knuckles.ring, knuckles.little].map(openFinger);
    }
    var points = [[0, 0]].concat(thumb);
    fingers.forEach(function (finger) { points = points.concat(finger); });
    if (pose === "down") points = points.map(function (p) { return [p[0], -p[1]]; });
    return points;
}

// A hand in a camera frame.
// options: pose ("up", "down", "lowered", "pinch", "open"), gap (pinch, palms), x and y (the
// wrist, normalised), size (palm, in image heights), lift (palms the whole hand moves up),
// aspect (width over height; null leaves the key out), confidence, joints (21 by default),
// hide (joint indices reported unseen).
function hand(options) {
    var o = options || {};
    var aspect = o.aspect === undefined ? 16 / 9 : o.aspect;
    var size = o.size === undefined ? 0.2 : o.size;
    var wristX = o.x === undefined ? 0.5 : o.x;
    var wristY = (o.y === undefined ? 0.8 : o.y) - (o.lift || 0) * size;
    var confidence = o.confidence === undefined ? 0.9 : o.confidence;
    // A hand without the key is laid out at the 4:3 the script then assumes.
    var horizontal = aspect === null ? 4 / 3 : typeof aspect !== "number" || !(aspect > 0) || !isFinite(aspect) ? 16 / 9 : aspect;
    var joints = skeleton(o.pose || "open", o.gap === undefined ? 0.1 : o.gap).map(function (p) {
        return { x: wristX + (p[0] * size) / horizontal, y: wristY + p[1] * size, confidence: confidence };
    });
    (o.hide || []).forEach(function (i) { joints[i] = { x: 0, y: 1, confidence: 0 }; });
    if (aspect !== null) joints[0].aspectRatio = aspect;
    if (o.joints !== undefined) joints = joints.slice(0, o.joints);
    return joints;
}

// Frames of the same hands every `every` ms from `from` to `to` (both included).
function frames(hands, from, to, every, expect) {
    var steps = [];
    for (var now = from; now <= to; now += every) steps.push({ action: "frame", hands: hands, now: now });
    if (expect !== undefined) steps[steps.length - 1].expect = expect;
    return steps;
}
