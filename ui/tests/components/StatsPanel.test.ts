import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import StatsPanel from '../../components/StatsPanel.vue';
import type { CampaignStats } from '../../model/stats';

function stats(extra: Partial<CampaignStats> = {}): CampaignStats {
  return {
    total: 40, detailLoaded: 40, recoles: 10, vus: 8, problemesIdentification: 1,
    inventoriesPlusieursFois: 0, marques: 3, presence: {}, pct: 25, ...extra,
  };
}

describe('StatsPanel', () => {
  it('shows the progress line, the five tiles, and no warning when every record is detailed', () => {
    const wrapper = mount(StatsPanel, { props: { stats: stats() } });
    expect(wrapper.find('strong').text()).toBe('10 / 40 (25 %)');
    expect(wrapper.find('.progress span').attributes('style')).toContain('width: 25%');
    expect(wrapper.findAll('.stat .l').map((l) => l.text())).toEqual([
      'objets à récoler', 'récolés', 'vus', "pb. d'identification", 'marqués',
    ]);
    expect(wrapper.text()).not.toContain('⚠');
    expect(wrapper.text()).not.toContain('Présence du bien');
  });

  it('adds "inventoriés ×n", presence badges in held order, and the warning with both counts', () => {
    const wrapper = mount(StatsPanel, {
      props: { stats: stats({ inventoriesPlusieursFois: 2, detailLoaded: 12, presence: { '3': 1, Vu: 5, vu: 1 } }) },
    });
    expect(wrapper.findAll('.stat').at(-1)!.text()).toBe('2inventoriés ×n');
    expect(wrapper.findAll('.badge').map((b) => b.text())).toEqual(['3 : 1', 'Vu : 5', 'vu : 1']);
    expect(wrapper.find('p.small.muted').text()).toBe(
      '⚠ 12/40 fiches détaillées en cache — relancez une synchronisation pour des statistiques complètes.',
    );
  });
});
