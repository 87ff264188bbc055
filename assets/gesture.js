// Every decision of the camera gesture overlay: the simulated quantity with its limits and
// step, the money total, which hand is followed, what a hand pose means and how long it must
// be held. The overlay evaluates this script in a fresh engine per overlay and calls the
// `update` function that `simulation` or `alertThumb` returns, once per camera frame and once
// per button press; all state lives in that function's closure.
//
// The script runs unchanged under node and under Qt's JavaScript engine, which has no BigInt:
// money is exact through the small unsigned integer type below, and results are plain Numbers.
"use strict";

var thumbGraceMs = 200;
var maxFrameGapMs = 300;
var acceptHoldMs = 1000;
var cancelHoldMs = 650;
var frameTimeoutMs = 300;
var thumbReleaseMs = 400;
var defaultAspectRatio = 640 / 480;
var handSwitchRatio = 1.12;
var pinchEnterRatio = 0.3;
var pinchExitRatio = 0.45;
var decisionGapRatio = 0.55;
var pinchGraceMs = 160;
var pinchSmoothingMs = 45;
var pinchDeadZone = 0.05;
var wristNoiseFloor = 0.015;
var fineTravelPalms = 0.25;
var fineUnitsPerPalm = 8;
var maxUnitsPerPalm = 20;
var maxPalmsPerSecond = 8;
var largeStepCount = 5;
var quantityCapUnits = 1000;

// Non-negative integers of any size: little-endian limbs in base 10^7, so that a limb
// product stays below 2^53 and every step is exact in a double.
var limbBase = 10000000;
var limbDigits = 7;

function bigOf(number) {
    var limbs = [];
    while (number > 0) {
        limbs.push(number % limbBase);
        number = Math.floor(number / limbBase);
    }
    return limbs;
}

function bigOfDigits(digits) {
    var limbs = [];
    for (var end = digits.length; end > 0; end -= limbDigits)
        limbs.push(parseInt(digits.substring(Math.max(0, end - limbDigits), end), 10));
    return bigTrim(limbs);
}

function bigTrim(limbs) {
    while (limbs.length > 0 && limbs[limbs.length - 1] === 0) limbs.pop();
    return limbs;
}

function bigCompare(a, b) {
    if (a.length !== b.length) return a.length < b.length ? -1 : 1;
    for (var i = a.length - 1; i >= 0; i--)
        if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

function bigAdd(a, b) {
    var sum = [];
    var carry = 0;
    for (var i = 0; i < Math.max(a.length, b.length) || carry > 0; i++) {
        var limb = (a[i] || 0) + (b[i] || 0) + carry;
        carry = limb >= limbBase ? 1 : 0;
        sum.push(limb - carry * limbBase);
    }
    return bigTrim(sum);
}

// a - b for a >= b.
function bigSubtract(a, b) {
    var difference = [];
    var borrow = 0;
    for (var i = 0; i < a.length; i++) {
        var limb = a[i] - (b[i] || 0) - borrow;
        borrow = limb < 0 ? 1 : 0;
        difference.push(limb + borrow * limbBase);
    }
    return bigTrim(difference);
}

function bigMultiply(a, b) {
    var product = [];
    for (var k = 0; k < a.length + b.length; k++) product.push(0);
    for (var i = 0; i < a.length; i++) {
        var carry = 0;
        for (var j = 0; j < b.length || carry > 0; j++) {
            var limb = product[i + j] + a[i] * (b[j] || 0) + carry;
            carry = Math.floor(limb / limbBase);
            product[i + j] = limb % limbBase;
        }
    }
    return bigTrim(product);
}

function bigMultiplySmall(a, small) {
    return bigMultiply(a, bigOf(small));
}

// floor(a / b) for b > 0, by long division with a binary search for each quotient limb.
function bigDivide(a, b) {
    var quotient = [];
    var remainder = [];
    for (var i = a.length - 1; i >= 0; i--) {
        remainder = bigTrim([a[i]].concat(remainder));
        var low = 0;
        var high = limbBase - 1;
        while (low < high) {
            var middle = Math.ceil((low + high) / 2);
            if (bigCompare(bigMultiplySmall(b, middle), remainder) <= 0) low = middle;
            else high = middle - 1;
        }
        quotient.unshift(low);
        remainder = bigSubtract(remainder, bigMultiplySmall(b, low));
    }
    return bigTrim(quotient);
}

function bigHalf(a) {
    return bigDivide(a, [2]);
}

// The value as a Number; only called for values known to be at most 2^53.
function bigNumber(a) {
    var number = 0;
    for (var i = a.length - 1; i >= 0; i--) number = number * limbBase + a[i];
    return number;
}

var maxSafeCents = bigOf(Number.MAX_SAFE_INTEGER); // 2^53 - 1
var firstUnsafeCents = bigAdd(maxSafeCents, [1]);

// The exact money terms of a price text at a quantity scale.
function moneyTerms(price, scale) {
    if (scale !== 1 && scale !== 1000000) throw new Error("Invalid quantity scale");
    if (typeof price !== "string" || !/^[0-9]+(\.[0-9]+)?$/.test(price))
        throw new Error("Invalid simulation price");
    var point = price.indexOf(".");
    var fractionDigits = point < 0 ? 0 : price.length - point - 1;
    var numerator = bigMultiplySmall(bigOfDigits(price.replace(".", "")), 100);
    if (numerator.length === 0) throw new Error("Invalid simulation price");
    var denominator = bigMultiplySmall(bigOfDigits("1" + "0".repeat(fractionDigits)), scale);
    var halfDenominator = bigHalf(denominator);

    // Cents of a quantity, rounded half up.
    function totalBig(quantity) {
        return bigDivide(bigAdd(bigMultiply(bigOf(quantity), numerator), halfDenominator), denominator);
    }
    // The least quantity whose total reaches the cents: the exact inverse of totalBig.
    function leastReaching(cents) {
        var scaled = bigSubtract(bigMultiply(cents, denominator), halfDenominator);
        return bigDivide(bigSubtract(bigAdd(scaled, numerator), [1]), numerator);
    }

    var minimumBig = leastReaching([1]);
    var capBig = bigOf(quantityCapUnits * scale);
    var safeBig = bigSubtract(leastReaching(firstUnsafeCents), [1]);
    var maximumBig = bigCompare(capBig, safeBig) <= 0 ? capBig : safeBig;
    if (bigCompare(minimumBig, maximumBig) > 0) throw new Error("No valid simulation step");
    var minimum = bigNumber(minimumBig);
    var maximum = bigNumber(maximumBig);

    var candidates = scale === 1 ? [1] : [1, 100, 1000, 10000, 100000, 1000000];
    var steps = candidates.filter(function (step) { return step >= minimum && step <= maximum; });
    if (steps.length === 0) throw new Error("No valid simulation step");
    var priceBasis = steps[steps.length - 1];

    function total(quantity) {
        return bigNumber(totalBig(quantity));
    }
    return {
        minimum: minimum,
        maximum: maximum,
        steps: steps,
        total: total,
        estimate: function (quantity) {
            return { priceMinor: total(priceBasis), priceBasis: priceBasis, feesMinor: 0, totalMinor: total(quantity) };
        },
    };
}

function isPositiveSafe(value) {
    return Number.isSafeInteger(value) && value > 0;
}

// The draft of a quantity, after checking the context and the estimate it is built from.
function makeDraft(context, quantity) {
    var symbolUsable = typeof context.symbol === "string" && context.symbol.trim() !== "";
    if (!symbolUsable || !isPositiveSafe(quantity) || !isPositiveSafe(context.maximum) ||
        !isPositiveSafe(context.editStep) || context.maximum < quantity ||
        (context.currency !== "ARS" && context.currency !== "USD"))
        throw new Error("Invalid purchase context");
    var estimate = context.estimate(quantity);
    if (!isPositiveSafe(estimate.priceMinor) || !isPositiveSafe(estimate.priceBasis) ||
        !isPositiveSafe(estimate.totalMinor) || !Number.isSafeInteger(estimate.feesMinor) ||
        estimate.feesMinor < 0 || estimate.feesMinor >= estimate.totalMinor)
        throw new Error("Invalid purchase estimate");
    return {
        instrumentId: context.symbol,
        symbol: context.symbol,
        currency: context.currency,
        quantity: quantity,
        priceMinor: estimate.priceMinor,
        priceBasis: estimate.priceBasis,
        feesMinor: estimate.feesMinor,
        totalMinor: estimate.totalMinor,
    };
}

function sameEstimate(a, b) {
    return a.priceMinor === b.priceMinor && a.priceBasis === b.priceBasis &&
        a.feesMinor === b.feesMinor && a.totalMinor === b.totalMinor;
}

// Hands and joints.

function isVisible(joint) {
    return joint !== undefined && joint !== null && typeof joint.confidence === "number" &&
        joint.confidence >= 0.25 && typeof joint.x === "number" && typeof joint.y === "number" &&
        joint.x >= 0 && joint.x <= 1 && joint.y >= 0 && joint.y <= 1;
}

// Distances are in units of the image height.
function distance(a, b, aspect) {
    var dx = (a.x - b.x) * aspect;
    var dy = a.y - b.y;
    return Math.sqrt(dx * dx + dy * dy);
}

function median3(a, b, c) {
    return Math.max(Math.min(a, b), Math.min(Math.max(a, b), c));
}

function aspectOf(joints) {
    var first = joints[0];
    if (first === undefined || first === null || first.aspectRatio === undefined) return defaultAspectRatio;
    var aspect = first.aspectRatio;
    return typeof aspect === "number" && isFinite(aspect) && aspect > 0 ? aspect : null;
}

function palmOf(joints, handIndex) {
    if (!Array.isArray(joints) || joints.length !== 21) return null;
    if (!isVisible(joints[0]) || !isVisible(joints[9])) return null;
    var aspect = aspectOf(joints);
    if (aspect === null) return null;
    var wrist = joints[0];
    var middle = joints[9];
    var index = isVisible(joints[5]) ? joints[5] : middle;
    var ring = isVisible(joints[13]) ? joints[13] : middle;
    var size = median3(distance(wrist, index, aspect), distance(wrist, middle, aspect), distance(wrist, ring, aspect));
    if (!(size >= 0.05)) return null;
    return { handIndex: handIndex, joints: joints, aspect: aspect, size: size, x: wrist.x * aspect, y: wrist.y };
}

function palmDistance(a, b) {
    var dx = a.x - b.x;
    var dy = a.y - b.y;
    var ds = 2 * (a.size - b.size);
    return Math.sqrt(dx * dx + dy * dy + ds * ds) / Math.min(a.size, b.size);
}

// The palm of `palms` nearest to `palm` within 0.8 palm distance, the first on ties.
function nearestPalm(palms, palm) {
    var best = null;
    var bestDistance = 0.8;
    for (var i = 0; i < palms.length; i++) {
        var d = palmDistance(palms[i], palm);
        if (d < bestDistance) {
            best = palms[i];
            bestDistance = d;
        }
    }
    return best;
}

// The followed hand of this frame: { palms, followed, changed }; followed is null when no hand
// can own a gesture.
function selectHand(hands, previous) {
    var palms = [];
    for (var i = 0; i < hands.length; i++) {
        var palm = palmOf(hands[i], i);
        if (palm !== null) palms.push(palm);
    }
    palms.sort(function (a, b) {
        if (a.size !== b.size) return b.size - a.size;
        if (a.x !== b.x) return a.x - b.x;
        return a.y - b.y;
    });
    if (palms.length === 0) return { palms: palms, followed: null, changed: false };
    var tracked = previous === null ? null : nearestPalm(palms, previous.followed);
    var largest = palms[0];
    var followed = tracked !== null && largest.size <= handSwitchRatio * tracked.size ? tracked : largest;
    for (var k = 0; k < palms.length; k++)
        if (palms[k] !== followed && palmDistance(palms[k], followed) < 0.1)
            return { palms: palms, followed: null, changed: false };
    var changed = previous !== null &&
        (followed !== tracked || nearestPalm(previous.palms, followed) !== previous.followed);
    return { palms: palms, followed: followed, changed: changed };
}

// Distance of a fingertip past the thumb tip, measured along the thumb's direction.
function beyondThumb(tip, thumbTip, direction) {
    return direction * (tip.y - thumbTip.y);
}

function curled(joints, tip, pip, aspect) {
    return distance(joints[tip], joints[0], aspect) <= 1.1 * distance(joints[pip], joints[0], aspect);
}

// What one frame shows of the followed hand: { pose, lost, released, sample }.
function readFrame(palm, stage) {
    if (palm === null || !isVisible(palm.joints[4]) || !isVisible(palm.joints[8]))
        return { pose: "unknown", lost: true };
    var joints = palm.joints;
    var size = palm.size;
    var thumbTip = joints[4];
    var gap = distance(thumbTip, joints[8], palm.aspect) / size;
    if (stage === "quantity" && gap <= pinchExitRatio) {
        return {
            pose: "neutral",
            sample: { gap: gap, size: size, thumbY: thumbTip.y, indexY: joints[8].y, wristY: joints[0].y },
        };
    }
    if (gap <= decisionGapRatio) return { pose: "neutral" };
    for (var j = 0; j < 21; j++)
        if (!isVisible(joints[j])) return { pose: "unknown" };
    var thumbMp = joints[2];
    if (thumbTip.confidence < 0.65 || thumbMp.confidence < 0.65 || joints[8].confidence < 0.65)
        return { pose: "unknown" };
    var height = thumbMp.y - thumbTip.y;
    if (Math.abs(height) <= 0.25 * size) return { pose: "neutral", released: true };
    var direction = height > 0 ? 1 : -1;
    var extent = Math.abs((thumbTip.x - thumbMp.x) * palm.aspect);
    if (Math.abs(height) < 1.25 * extent || Math.abs(height) < 0.5 * size ||
        beyondThumb(joints[8], thumbTip, direction) < decisionGapRatio * size)
        return { pose: "neutral" };
    var fingers = [[8, 6], [12, 10], [16, 14], [20, 18]];
    for (var f = 0; f < fingers.length; f++) {
        var tip = fingers[f][0];
        if (!(beyondThumb(joints[tip], thumbTip, direction) > 0.25 * size) ||
            !curled(joints, tip, fingers[f][1], palm.aspect))
            return { pose: "neutral" };
    }
    return { pose: direction > 0 ? "accept" : "cancel" };
}

function isThumb(pose) {
    return pose === "accept" || pose === "cancel";
}

// How long a pose is held, across single unreadable frames.
function holdGate() {
    var candidate = null;
    var held = 0;
    var lastMatch = null;
    var graceBefore = false;
    return function (pose, now) {
        if (pose === "unknown" && isThumb(candidate) && lastMatch !== null && now - lastMatch <= thumbGraceMs) {
            graceBefore = true;
            pose = candidate;
        } else {
            var paused = graceBefore;
            graceBefore = false;
            var limit = paused ? thumbGraceMs : maxFrameGapMs;
            if (pose !== candidate || lastMatch === null || now - lastMatch > limit) held = 0;
            else if (!paused) held += now - lastMatch;
            candidate = pose;
            lastMatch = now;
        }
        if (!isThumb(pose)) return { progress: 0 };
        var holdMs = pose === "accept" ? acceptHoldMs : cancelHoldMs;
        return { progress: Math.min(1, held / holdMs), gesture: pose };
    };
}

// A run of release frames (no hand, or a lowered thumb): { pose, start, last } or null.
function trackRelease(run, frame, now) {
    var releasing = frame.pose === "absent" || frame.released === true;
    if (!releasing) return null;
    if (run !== null && run.pose === frame.pose && run.last <= now && now - run.last <= frameTimeoutMs) {
        run.last = now;
        return run;
    }
    return { pose: frame.pose, start: now, last: now };
}

function releaseComplete(run, now) {
    return run !== null && now - run.start >= thumbReleaseMs;
}

// The unit curve of a pinch movement (in palms): linear at first, approaching the top slope.
function unitDelta(movement) {
    var travel = Math.max(0, Math.abs(movement) - pinchDeadZone);
    var extra = Math.max(0, travel - fineTravelPalms);
    var slopeGain = maxUnitsPerPalm - fineUnitsPerPalm;
    var magnitude = fineUnitsPerPalm * travel + slopeGain * extra * extra / (extra + fineTravelPalms);
    return movement < 0 ? -magnitude : magnitude;
}

function roundHalfAway(value) {
    return value < 0 ? -Math.round(-value) : Math.round(value);
}

// The pinch after this frame, or null. The pinch's steps count whole adjustment steps from
// its anchor quantity.
function trackPinch(previous, frame, now, quantity) {
    if (previous !== null && (now - previous.time > frameTimeoutMs || previous.time > now)) previous = null;
    if (frame.lost === true && previous !== null && now - previous.time <= pinchGraceMs) {
        previous.lost = true;
        return previous;
    }
    var sample = frame.sample;
    if (sample === undefined) return null;
    if (previous === null || previous.lost) {
        var resuming = previous !== null && now - previous.time <= pinchGraceMs;
        if (!(sample.gap <= pinchEnterRatio || resuming)) return null;
        return {
            anchor: sample, anchorQuantity: quantity, sample: sample, time: now,
            displacement: 0, movement: 0, steps: 0, lost: false,
        };
    }
    var pinch = previous;
    var elapsed = now - pinch.time;
    var wristTravel = Math.abs(sample.wristY - pinch.sample.wristY);
    if (sample.gap > pinch.sample.gap && wristTravel < Math.max(wristNoiseFloor, pinchDeadZone * pinch.anchor.size)) {
        pinch.time = now;
        pinch.sample = sample;
        return pinch;
    }
    var anchor = pinch.anchor;
    var displacement = median3(anchor.thumbY - sample.thumbY, anchor.indexY - sample.indexY,
        anchor.wristY - sample.wristY) / anchor.size;
    if (Math.abs(displacement - pinch.displacement) > maxPalmsPerSecond * elapsed / 1000) {
        pinch.time = now;
        pinch.displacement = displacement;
        return pinch;
    }
    pinch.time = now;
    pinch.sample = sample;
    pinch.displacement = displacement;
    if (Math.abs(displacement - pinch.movement) < pinchDeadZone) return pinch;
    pinch.movement += (displacement - pinch.movement) * (1 - Math.exp(-elapsed / pinchSmoothingMs));
    var delta = unitDelta(pinch.movement);
    if (Math.abs(delta - pinch.steps) > 0.75) pinch.steps = roundHalfAway(delta);
    return pinch;
}

// A buy or sell simulation: returns update(action, hands, now).
function simulation(symbol, price, currency, quantity, scale) {
    if (quantity === undefined) quantity = 1;
    if (scale === undefined) scale = 1;
    var terms = moneyTerms(price, scale);
    if (!Number.isSafeInteger(quantity) || quantity < terms.minimum || quantity > terms.maximum)
        throw new Error("Invalid simulation quantity");

    var step = terms.steps[0];
    for (var s = 0; s < terms.steps.length; s++)
        if (terms.steps[s] <= quantity && terms.steps[s] <= scale / 100) step = terms.steps[s];
    var context = {
        symbol: symbol, currency: currency, minimum: terms.minimum, maximum: terms.maximum,
        editStep: 1, estimate: terms.estimate,
    };
    var stage = "quantity";
    var draft = makeDraft(context, quantity);

    var gate = holdGate();
    var releaseLock = false;
    var release = null;
    var pinch = null;
    var selection = null;

    function resetGestures() {
        gate = holdGate();
        release = null;
        pinch = null;
        releaseLock = stage === "review";
    }

    function setQuantity(value) {
        var clamped = Math.min(terms.maximum, Math.max(terms.minimum, value));
        if (clamped === draft.quantity) return;
        stage = "quantity";
        draft = makeDraft(context, clamped);
    }

    function nextStep() {
        var at = terms.steps.indexOf(step);
        return terms.steps[(at + 1) % terms.steps.length];
    }

    // Applies one action; false when it must leave the gestures as they are.
    function transition(action) {
        if (stage === "confirmed" || stage === "cancelled") return true;
        if (action === "cancel") {
            stage = "cancelled";
            return true;
        }
        if (stage === "quantity") {
            if (action === "decrease") setQuantity(draft.quantity - step);
            else if (action === "increase") setQuantity(draft.quantity + step);
            else if (action === "increaseMore") setQuantity(draft.quantity + largeStepCount * step);
            else if (action === "cycleStep") step = nextStep();
            else if (action === "accept") {
                stage = "review";
                draft = makeDraft(context, draft.quantity);
            }
            return true;
        }
        if (action === "cycleStep") return false;
        if (action === "accept") {
            var fresh = makeDraft(context, draft.quantity);
            if (sameEstimate(fresh, draft)) stage = "confirmed";
            draft = fresh;
        } else if (action === "edit") {
            stage = "quantity";
        }
        return true;
    }

    function apply(action, fromCamera) {
        var before = stage;
        var estimateBefore = draft;
        if (!transition(action)) return;
        if (fromCamera && action === "accept" && before === "quantity" && stage === "review" &&
            sameEstimate(estimateBefore, draft))
            transition("accept");
        resetGestures();
    }

    return function update(action, hands, now) {
        if (!Array.isArray(hands)) hands = [];
        var feedback = { progress: 0 };
        var handIndex = -1;
        var handChanged = false;
        var toApply = action === "frame" ? null : action;
        var fromCamera = false;
        if (action === "frame") {
            var chosen = selectHand(hands, selection);
            handChanged = chosen.changed;
            if (chosen.changed || (chosen.followed === null && hands.length > 1)) resetGestures();
            if (chosen.followed !== null) {
                selection = chosen;
                handIndex = chosen.followed.handIndex;
            }
            var frame = hands.length === 0 ? { pose: "absent", lost: true, released: true }
                                           : readFrame(chosen.followed, stage);
            pinch = trackPinch(pinch, frame, now, draft.quantity);
            if (pinch !== null) setQuantity(pinch.anchorQuantity + pinch.steps * step);
            release = trackRelease(release, frame, now);
            if (releaseComplete(release, now)) {
                releaseLock = false;
                if (frame.pose === "absent") selection = null;
            }
            var pose = frame.pose === "accept" && releaseLock ? "neutral" : frame.pose;
            feedback = gate(pose, now);
            if (feedback.progress >= 1) {
                toApply = feedback.gesture;
                fromCamera = true;
            }
        } else {
            pinch = null;
        }
        if (toApply !== null && toApply !== "initial") {
            apply(toApply, fromCamera);
            feedback = { progress: 0 };
        }
        var result = {
            stage: stage,
            quantity: draft.quantity,
            step: step,
            minimum: terms.minimum,
            maximum: terms.maximum,
            total: draft.totalMinor,
            handIndex: handIndex,
            handChanged: handChanged,
            pinching: pinch !== null && !pinch.lost,
            pinchDelta: pinch !== null && !pinch.lost ? draft.quantity - pinch.anchorQuantity : 0,
            progress: feedback.progress,
            needsRelease: releaseLock,
        };
        if (feedback.gesture !== undefined) result.gesture = feedback.gesture;
        return result;
    };
}

// The alert demo's thumbs-up: returns update(hands, nowMs, revision).
function alertThumb() {
    var gate = holdGate();
    var selection = null;
    var previousRevision = null;
    var release = null;
    var thumbRaised = false;
    var releaseNeeded = false;
    var releaseBound = false;

    return function update(hands, now, revision) {
        if (!Array.isArray(hands)) hands = [];
        var chosen = selectHand(hands, selection);
        var trackingChanged = chosen.changed || (chosen.followed === null && hands.length > 1);
        var revisionChanged = revision !== previousRevision;
        if (revisionChanged && thumbRaised) releaseNeeded = true;
        if (trackingChanged && releaseBound) releaseNeeded = true;
        if (revisionChanged || trackingChanged) {
            gate = holdGate();
            release = null;
        }
        previousRevision = revision;
        if (chosen.followed !== null) selection = chosen;

        var frame = hands.length === 0 ? { pose: "absent", lost: true, released: true }
                                       : readFrame(chosen.followed, "review");
        if (frame.pose === "accept") thumbRaised = true;
        release = trackRelease(release, frame, now);
        if (releaseComplete(release, now)) {
            if (frame.pose === "absent") {
                selection = null;
                releaseBound = false;
            } else if (releaseNeeded) {
                releaseBound = true;
            }
            thumbRaised = false;
            releaseNeeded = false;
        }
        var pose = frame.pose === "cancel" ? "neutral" : frame.pose;
        var feedback = releaseNeeded ? { progress: 0 } : gate(pose, now);
        var accepted = false;
        if (feedback.progress >= 1) {
            accepted = true;
            releaseNeeded = true;
            gate = holdGate();
        }
        var result = {
            handIndex: chosen.followed === null ? -1 : chosen.followed.handIndex,
            handChanged: chosen.changed,
            progress: feedback.progress,
            accepted: accepted,
            needsRelease: releaseNeeded,
        };
        if (feedback.gesture !== undefined) result.gesture = feedback.gesture;
        return result;
    };
}
