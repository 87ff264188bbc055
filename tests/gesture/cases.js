// The gesture script's behaviour as one table, run by node and through the C++ host.
// A case starts a simulation (`start`: symbol, price, currency, quantity, scale) or the alert
// thumb (`alert: true`), or expects the start to throw (`throws`). Each step calls update;
// `expect` lists the result keys checked (gesture: null means absent). Needs poses.js.
"use strict";

var up = hand({ pose: "up" });
var down = hand({ pose: "down", y: 0.4 });
var lowered = hand({ pose: "lowered" });
var unreadable = hand({ pose: "up", hide: [4] });
var microUnits = 1000000;
var spy = ["SPY", "1234.5", "USD", microUnits, microUnits];

function press(action, expect) {
    return { action: action, expect: expect };
}

// A pinch lifted `palms` in 0.01 palm steps, one frame every 30 ms, then held for 300 ms.
function pinchRamp(from, palms, expect) {
    var steps = [];
    var now = from;
    var count = Math.round(Math.abs(palms) / 0.01);
    for (var i = 0; i <= count; i++, now += 30)
        steps.push({ action: "frame", hands: [hand({ pose: "pinch", lift: (palms * i) / count })], now: now });
    for (var k = 0; k < 10; k++, now += 30)
        steps.push({ action: "frame", hands: [hand({ pose: "pinch", lift: palms })], now: now });
    steps[steps.length - 1].expect = expect;
    return steps;
}

function alertFrames(hands, from, to, every, revision, expect) {
    return frames(hands, from, to, every, expect).map(function (step) {
        step.revision = revision;
        return step;
    });
}

var gestureCases = [
    {
        name: "a price of 1234.5 at micro-units",
        start: spy,
        steps: [
            press("initial", { stage: "quantity", quantity: microUnits, total: 123450, minimum: 5,
                               maximum: 1000 * microUnits, step: 10000, handIndex: -1, progress: 0, gesture: null }),
            press("cycleStep", { step: 100000 }),
            press("cycleStep", { step: microUnits }),
            press("cycleStep", { step: 100 }),
            press("decrease", { quantity: 999900, total: 123438 }),
        ],
    },
    {
        name: "the least quantity totals one cent",
        start: ["SPY", "1234.5", "USD", 5, microUnits],
        steps: [
            press("initial", { quantity: 5, total: 1, step: 100 }),
            press("decrease", { quantity: 5, stage: "quantity" }),
        ],
    },
    { name: "a quantity one below the least", start: ["SPY", "1234.5", "USD", 4, microUnits], throws: "Invalid simulation quantity" },
    {
        name: "whole units have the one step",
        start: ["GGAL", "6500", "ARS", 998],
        steps: [
            press("initial", { quantity: 998, step: 1, minimum: 1, maximum: 1000 }),
            press("cycleStep", { step: 1 }),
            press("increaseMore", { quantity: 1000, total: 650000000 }),
            press("increase", { quantity: 1000 }),
        ],
    },
    {
        name: "products past 2^64 stay exact and totals below 2^53",
        start: ["BIG", "12345678901234567890.12", "USD", 1, microUnits],
        steps: [
            press("initial", { quantity: 1, minimum: 1, maximum: 7, step: 1, total: 1234567890123457 }),
            press("increaseMore", { quantity: 6 }),
            press("increaseMore", { quantity: 7, total: 8641975230864198 }),
        ],
    },
    { name: "an unknown scale", start: ["SPY", "10", "USD", 1, 10], throws: "Invalid quantity scale" },
    { name: "a grouped price", start: ["SPY", "1,5", "USD", 1, 1], throws: "Invalid simulation price" },
    { name: "a zero price", start: ["SPY", "0.00", "USD", 1, 1], throws: "Invalid simulation price" },
    { name: "a price too small for a cent", start: ["SPY", "0.0000001", "USD", 1, 1], throws: "No valid simulation step" },
    { name: "a fractional quantity", start: ["SPY", "10", "USD", 1.5, 1], throws: "Invalid simulation quantity" },
    { name: "a blank symbol", start: ["  ", "10", "USD", 1, 1], throws: "Invalid purchase context" },
    { name: "another currency", start: ["SPY", "10", "EUR", 1, 1], throws: "Invalid purchase context" },
    {
        name: "stages by button",
        start: spy,
        steps: [
            press("edit", { stage: "quantity", quantity: microUnits }),
            press("accept", { stage: "review", needsRelease: true }),
            press("increase", { stage: "review", quantity: microUnits }),
            press("cycleStep", { stage: "review", step: 10000, needsRelease: true }),
            press("edit", { stage: "quantity", quantity: microUnits, needsRelease: false }),
            press("accept", { stage: "review" }),
            press("accept", { stage: "confirmed", needsRelease: false }),
            press("cancel", { stage: "confirmed" }),
            press("edit", { stage: "confirmed" }),
        ],
    },
    { name: "cancel in the quantity stage", start: spy, steps: [press("cancel", { stage: "cancelled" }), press("accept", { stage: "cancelled" })] },
    { name: "cancel in review", start: spy, steps: [press("accept", {}), press("cancel", { stage: "cancelled" })] },
    {
        name: "a thumbs-up held a second confirms at once",
        start: spy,
        steps: frames([up], 0, 900, 100, { stage: "quantity", progress: 0.9, gesture: "accept", handIndex: 0 })
            .concat(frames([up], 1000, 1000, 100, { stage: "confirmed", progress: 0, gesture: null })),
    },
    {
        name: "frames 350 ms apart never complete a hold",
        start: spy,
        steps: frames([up], 0, 3500, 350, { stage: "quantity", progress: 0, gesture: "accept" }),
    },
    {
        name: "an unreadable frame keeps the hold without counting its time",
        start: spy,
        steps: frames([up], 0, 500, 100, { progress: 0.5 })
            .concat(frames([unreadable], 600, 600, 100, { progress: 0.5, gesture: "accept" }))
            .concat(frames([up], 700, 700, 100, { progress: 0.5 }))
            .concat(frames([up], 800, 1100, 100, { progress: 0.9, stage: "quantity" }))
            .concat(frames([up], 1200, 1200, 100, { stage: "confirmed" })),
    },
    {
        name: "an unreadable frame past the grace restarts the hold",
        start: spy,
        steps: frames([up], 0, 500, 100)
            .concat(frames([unreadable], 750, 750, 100, { progress: 0, gesture: null }))
            .concat(frames([up], 800, 800, 100, { progress: 0 })),
    },
    {
        name: "a thumbs-down held 650 ms cancels",
        start: spy,
        steps: frames([down], 0, 600, 50, { progress: 600 / 650, gesture: "cancel", stage: "quantity" })
            .concat(frames([down], 650, 650, 50, { stage: "cancelled" })),
    },
    {
        name: "after the review button a raised thumb waits for a release",
        start: spy,
        steps: [press("accept", { stage: "review", needsRelease: true })]
            .concat(frames([up], 100, 1500, 100, { stage: "review", progress: 0, needsRelease: true }))
            .concat(frames([lowered], 1600, 1900, 100, { needsRelease: true }))
            .concat(frames([lowered], 2000, 2000, 100, { needsRelease: false }))
            .concat(frames([up], 2100, 3000, 100, { stage: "review", progress: 0.9 }))
            .concat(frames([up], 3100, 3100, 100, { stage: "confirmed" })),
    },
    {
        name: "an empty frame run also releases the thumb",
        start: spy,
        steps: [press("accept", {})]
            .concat(frames([], 100, 500, 100, { needsRelease: false, handIndex: -1 })),
    },
    {
        name: "a thumbs-down cancels a locked review",
        start: spy,
        steps: [press("accept", {})].concat(frames([down], 100, 750, 50, { stage: "cancelled" })),
    },
    {
        name: "a pinch lifted 0.3 palm adds two steps",
        start: spy,
        steps: pinchRamp(0, 0.3, { pinching: true, quantity: microUnits + 20000, pinchDelta: 20000 }),
    },
    {
        name: "a pinch lowered 0.3 palm removes two steps",
        start: spy,
        steps: pinchRamp(0, -0.3, { pinching: true, quantity: microUnits - 20000, pinchDelta: -20000 }),
    },
    {
        // 4.67 steps on the curve; the whole-step hysteresis keeps the 4 reached on the way.
        name: "a pinch lifted half a palm rests at four steps",
        start: spy,
        steps: pinchRamp(0, 0.5, { quantity: microUnits + 40000 }),
    },
    {
        name: "opening the fingers ends the pinch at once",
        start: spy,
        steps: pinchRamp(0, 0.3, { pinching: true })
            .concat([{ action: "frame", hands: [hand({ pose: "pinch", gap: 0.5, lift: 0.3 })], now: 1300,
                       expect: { pinching: false, pinchDelta: 0, quantity: microUnits + 20000 } }]),
    },
    {
        name: "a pinch lost briefly resumes at the current quantity with the wider gap",
        start: spy,
        steps: pinchRamp(0, 0.3, { quantity: microUnits + 20000 })
            .concat([{ action: "frame", hands: [], now: 1280, expect: { pinching: false, quantity: microUnits + 20000 } }])
            .concat([{ action: "frame", hands: [hand({ pose: "pinch", gap: 0.4, lift: 0.3 })], now: 1340,
                       expect: { pinching: true, pinchDelta: 0, quantity: microUnits + 20000 } }]),
    },
    {
        name: "a pinch lost too long needs the narrow gap again",
        start: spy,
        steps: pinchRamp(0, 0.3, {})
            .concat([{ action: "frame", hands: [], now: 1280 }])
            .concat([{ action: "frame", hands: [hand({ pose: "pinch", gap: 0.4 })], now: 1500, expect: { pinching: false } }])
            .concat([{ action: "frame", hands: [hand({ pose: "pinch", gap: 0.2 })], now: 1530, expect: { pinching: true, pinchDelta: 0 } }]),
    },
    {
        name: "a button press drops the pinch",
        start: spy,
        steps: pinchRamp(0, 0.3, {}).concat([press("initial", { pinching: false, pinchDelta: 0 })]),
    },
    {
        name: "overlapping palms own no gesture and reset the hold",
        start: spy,
        steps: frames([up], 0, 500, 100, { progress: 0.5 })
            .concat(frames([up, hand({ pose: "up", x: 0.505 })], 600, 600, 100, { handIndex: -1, progress: 0, gesture: null }))
            .concat(frames([up], 700, 700, 100, { progress: 0, handIndex: 0 })),
    },
    {
        name: "the followed hand keeps its place until a much larger one comes",
        start: spy,
        steps: [
            { action: "frame", hands: [hand({ x: 0.3 })], now: 0, expect: { handIndex: 0, handChanged: false } },
            { action: "frame", hands: [hand({ x: 0.3 }), hand({ x: 0.7, size: 0.21 })], now: 30, expect: { handIndex: 0, handChanged: false } },
            { action: "frame", hands: [hand({ x: 0.3 }), hand({ x: 0.7, size: 0.23 })], now: 60, expect: { handIndex: 1, handChanged: true } },
        ],
    },
    {
        name: "a hand without its aspect ratio is read at 4:3",
        start: spy,
        steps: frames([hand({ pose: "up", aspect: null })], 0, 500, 100, { handIndex: 0, progress: 0.5 }),
    },
    {
        name: "hands that cannot be measured are dropped",
        start: spy,
        steps: [
            { action: "frame", hands: [hand({ aspect: 0 })], now: 0, expect: { handIndex: -1 } },
            { action: "frame", hands: [hand({ joints: 20 })], now: 30, expect: { handIndex: -1 } },
            { action: "frame", hands: [hand({ size: 0.04 })], now: 60, expect: { handIndex: -1 } },
            { action: "frame", hands: [hand({ hide: [9] })], now: 90, expect: { handIndex: -1 } },
        ],
    },
    {
        name: "alert: a held thumbs-up is accepted once until released",
        alert: true,
        steps: alertFrames([up], 0, 900, 100, 1, { progress: 0.9, gesture: "accept", accepted: false })
            .concat(alertFrames([up], 1000, 1000, 100, 1, { accepted: true, needsRelease: true }))
            .concat(alertFrames([up], 1100, 2500, 100, 1, { accepted: false, progress: 0, needsRelease: true }))
            .concat(alertFrames([lowered], 2600, 3000, 100, 1, { needsRelease: false }))
            .concat(alertFrames([up], 3100, 4000, 100, 1, { accepted: false }))
            .concat(alertFrames([up], 4100, 4100, 100, 1, { accepted: true })),
    },
    {
        name: "alert: a new revision during a hold demands a release",
        alert: true,
        steps: alertFrames([up], 0, 500, 100, 1, { progress: 0.5 })
            .concat(alertFrames([up], 600, 2000, 100, 2, { progress: 0, accepted: false, needsRelease: true })),
    },
    {
        name: "alert: a thumbs-down means nothing",
        alert: true,
        steps: alertFrames([down], 0, 1000, 100, 1, { progress: 0, gesture: null, accepted: false, handIndex: 0 }),
    },
];
