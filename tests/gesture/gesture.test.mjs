// Runs the gesture script's case table under node, from the same files the C++ host embeds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const here = (name) => fileURLToPath(new URL(name, import.meta.url));
const script = readFileSync(here("../../assets/gesture.js"), "utf8");

function context() {
    const sandbox = vm.createContext({});
    vm.runInContext(script, sandbox);
    vm.runInContext(readFileSync(here("poses.js"), "utf8"), sandbox);
    vm.runInContext(readFileSync(here("cases.js"), "utf8"), sandbox);
    return sandbox;
}

function check(result, expect, where) {
    for (const [key, value] of Object.entries(expect ?? {})) {
        if (value === null) assert.equal(result[key], undefined, `${where}: ${key} absent`);
        else if (typeof value === "number" && !Number.isInteger(value))
            assert.ok(Math.abs(result[key] - value) < 1e-9, `${where}: ${key} ${result[key]} != ${value}`);
        else assert.equal(result[key], value, `${where}: ${key}`);
    }
}

const table = context();
for (const c of table.gestureCases) {
    test(c.name, () => {
        const sandbox = context(); // a fresh engine per case, as the overlay makes one per overlay
        const cases = sandbox.gestureCases.find((other) => other.name === c.name);
        if (cases.throws) {
            assert.throws(() => sandbox.simulation(...cases.start), { message: cases.throws });
            return;
        }
        const update = cases.alert ? sandbox.alertThumb() : sandbox.simulation(...cases.start);
        cases.steps.forEach((step, i) => {
            const result = cases.alert
                ? update(step.hands ?? [], step.now ?? 0, step.revision ?? 0)
                : update(step.action, step.hands ?? [], step.now ?? 0);
            check(result, step.expect, `step ${i} (${step.action ?? "frame"} at ${step.now ?? 0})`);
        });
    });
}

test("the pinch unit curve", () => {
    const sandbox = context();
    const cases = [[0.175, 1], [0.3, 2], [0.5, 4.6667], [1.0, 13.7895], [-0.3, -2], [0.04, 0]];
    for (const [movement, units] of cases)
        assert.ok(Math.abs(sandbox.unitDelta(movement) - units) < 1e-4, `${movement}: ${sandbox.unitDelta(movement)}`);
});
